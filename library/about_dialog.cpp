// The About box's dialog procedure: OK and Cancel end the dialog. The
// plug-in shows its box as a message box, which needs none, so the DLL does
// not link it.
#include "library/about_win.h"

namespace vantrel {

INT_PTR CALLBACK AboutBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  constexpr INT_PTR kHandled = -1;
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      return kHandled;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return kHandled;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace vantrel
