// The About box in a real window (the test runs under Xvfb): found by its
// caption, read back, photographed and closed with its OK button.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "library/about_win.h"
#include "loaded_plugin.h"

namespace vantrel {
namespace {

using test::LoadedPlugin;

constexpr char kCaption[] = "About Vantrel.dll";
// Compared with the text of the box's Static control as GetWindowTextA returns it, so lines break
// on lone carriage returns.
constexpr char kAboutText[] =
    "Linux RPM File Plugins Module for Catalune\rVersion 1.0\r\r\"Linux RPM File Description\" plugin\r\r"
    "(C) 2026 Brellwick";

// Writes 24-bit pixels (rows top to bottom, RGB) as a PNG with stored deflate blocks.
void WritePng(const std::string& path, int width, int height, const std::vector<BYTE>& rgb) {
  // CRC-32 over a chunk's type and data, bit by bit with the reflected polynomial; 0u - (c & 1u)
  // is all ones when the low bit is set and zero otherwise, so the polynomial is XORed in only
  // then.
  const auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  // Big-endian 32-bit field, as PNG stores lengths, sizes and CRCs.
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // A PNG chunk: the length of the data alone, the type, the data, then the CRC of type and data.
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  // Each scanline is width * 3 bytes behind a filter-type byte, so raw holds height * (1 + width *
  // 3) bytes: 14 for a 2 by 2 image.
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
               static_cast<std::size_t>(width) * 3);
  }
  // A zlib stream without compression: the two-byte header, stored deflate blocks, then the
  // Adler-32 of raw.
  std::string zlib = "\x78\x01";
  // Stored blocks hold at most 65535 bytes because their length field is 16 bits; at == 0 lets an
  // empty image still emit one final, empty block. For 70000 bytes: a block of 65535, then a final
  // one of 4465.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    // The block header byte: BFINAL in bit 0, block type 0 (stored) in the bits above.
    zlib += static_cast<char>(last);
    // LEN and then NLEN, its ones' complement, both little-endian.
    zlib += {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(~n), static_cast<char>(~n >> 8)};
    zlib.append(raw, at, n);
    if (last) break;
  }
  // Adler-32 with modulus 65521, written big-endian with the sum b in the high half.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  zlib += be32(b << 16 | a);
  // IHDR holds width, height, bit depth 8, colour type 2 (truecolour RGB), then compression,
  // filter and interlace methods 0.
  const std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) +
      chunk("IHDR", be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                        std::string("\x08\x02\0\0\0", 5)) +
      chunk("IDAT", zlib) + chunk("IEND", "");
  std::ofstream file(path, std::ios::binary);
  // A fatal assertion in this void helper only returns from it; the test goes on without the file.
  ASSERT_TRUE(file.write(png.data(), static_cast<std::streamsize>(png.size()))) << path;
}

// Copies the window's rectangle of the screen into a PNG.
void SaveScreenshot(HWND window, const std::string& path) {
  RECT r;
  // Screen coordinates of the whole window, frame included.
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // The device contexts and the bitmap, released and deleted on every path.
  const std::unique_ptr<std::remove_pointer_t<HDC>, void (*)(HDC)> screen(GetDC(nullptr),
                                                                          [](HDC dc) { ReleaseDC(nullptr, dc); });
  const std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> memory(CreateCompatibleDC(screen.get()),
                                                                                DeleteDC);
  BITMAPINFO info{};
  // A negative height makes the section top-down, so row 0 is the top row, the order WritePng
  // wants; its 24-bit pixels are stored as BGR.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const std::unique_ptr<std::remove_pointer_t<HBITMAP>, decltype(&DeleteObject)> bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0), DeleteObject);
  // The section must be selected into the memory DC for BitBlt to draw into it; the previous
  // bitmap is kept to be put back.
  HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
  BitBlt(memory.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
  // Lets GDI finish the copy before bits is read directly.
  GdiFlush();
  // DIB rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes of pixels and a
  // stride of 304.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<BYTE> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)  // BGR to RGB
        rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<const BYTE*>(bits)[static_cast<std::size_t>(y) * stride + x * 3 + 2 - c];
  // Puts the original bitmap back before the unique_ptrs release in reverse order, bitmap first,
  // so the section is no longer selected when DeleteObject runs.
  SelectObject(memory.get(), old);
  WritePng(path, width, height, rgb);
}

// What a watcher thread saw of the box before it pressed OK.
struct BoxSighting {
  bool found = false;
  HWND owner = nullptr;
  // Sampled while the box is up, since a modal box disables its owner.
  bool ownerDisabled = false;
  // Texts of the visible buttons only, in enumeration order.
  std::vector<std::string> buttons;
  // The last non-empty text met among the Static controls that are not icons.
  std::string text;
  // The handle from the icon Static control, compared by value with LoadIconA's result.
  HICON icon = nullptr;
};

// EnumChildWindows callback; context points at the BoxSighting being filled, and class names
// compare without regard to case.
BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  auto& seen = *reinterpret_cast<BoxSighting*>(context);
  char className[64] = {}, text[512] = {};
  GetClassNameA(child, className, sizeof className);
  GetWindowTextA(child, text, sizeof text);
  if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) seen.buttons.push_back(text);
  if (lstrcmpiA(className, "Static") == 0) {
    // SS_TYPEMASK isolates the static's type, so other style bits cannot hide an icon control.
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      seen.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    else if (text[0] != '\0')
      seen.text = text;
  }
  // TRUE keeps the enumeration going over every child.
  return TRUE;
}

// Waits on its own thread for a window with the caption, notes what it shows,
// optionally photographs it, and presses its OK button. A box blocks the call
// that opened it, so once that call has returned, Finish need wait no longer.
class BoxWatcher {
 public:
  // The thread starts in the initializer list; thread_ is declared last, so seen_ and stop_ exist
  // before Watch can touch them. caption is kept as a pointer and must outlive the watch;
  // screenshot is copied into the lambda.
  BoxWatcher(const char* caption, std::string screenshot = {})
      : thread_([this, caption, screenshot] { Watch(caption, screenshot); }) {}
  ~BoxWatcher() { Finish(); }
  // Can run twice, as the destructor does after an explicit call: after the first join the thread
  // is no longer joinable. seen_ is returned only after the join, so no lock guards it.
  const BoxSighting& Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Watch(const char* caption, const std::string& screenshot) {
    // Polls every 50 ms for about 15 seconds, or until Finish sets stop_; a box that never appears
    // leaves found false.
    for (int waited = 0; waited < 15000 && !stop_; waited += 50) {
      // #32770 is the class of system dialog boxes; the caption tells this one apart.
      HWND box = FindWindowA("#32770", caption);
      if (box != nullptr && IsWindowVisible(box)) {
        Sleep(300);  // let the box paint itself
        seen_.found = true;
        seen_.owner = GetWindow(box, GW_OWNER);
        // Read while the box is still up: the owner is enabled again once the box closes.
        seen_.ownerDisabled = seen_.owner != nullptr && !IsWindowEnabled(seen_.owner);
        EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&seen_));
        if (!screenshot.empty()) SaveScreenshot(box, screenshot);
        // Posting leaves the click to the box's own modal loop on the test thread, so this thread
        // never waits on it; without an OK button, IDCANCEL goes to the box itself.
        HWND ok = GetDlgItem(box, IDOK);
        if (ok != nullptr)
          PostMessageA(ok, BM_CLICK, 0, 0);
        else
          PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        // Only the first box found is handled.
        return;
      }
      Sleep(50);
    }
  }

  BoxSighting seen_;
  // Set by Finish on the test thread and read by Watch between polls.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A visible main window of the host's, owner of the box.
class OwnerWindow {
 public:
  // Registers the class on every construction; after the first, RegisterClassA fails because the
  // class exists, and CreateWindowA uses the one already registered.
  OwnerWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "AboutBoxTestOwner";
    RegisterClassA(&windowClass);
    // Visible, so the box opened over it has a real owner to disable.
    window_ = CreateWindowA("AboutBoxTestOwner", "Catalune", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300,
                            nullptr, nullptr, windowClass.hInstance, nullptr);
  }
  ~OwnerWindow() { DestroyWindow(window_); }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND Handle() const { return window_; }

 private:
  HWND window_;
};

TEST(AboutBox, CommandZeroShowsTheBoxWithItsTextOneButtonAndTheLibrarysIcon) {
  LoadedPlugin plugin;
  ASSERT_NE(plugin.Module(), nullptr);
  const PluginCommandProc command = plugin.Command();
  ASSERT_NE(command, nullptr);
  OwnerWindow owner;
  ASSERT_NE(owner.Handle(), nullptr);

  // Started before the command, because the box blocks that call until the watcher presses OK.
  BoxWatcher watcher(kCaption, "about-box.png");
  command(0x12345678, owner.Handle(), 0);  // returns once the watcher has pressed OK
  const BoxSighting& seen = watcher.Finish();

  ASSERT_TRUE(seen.found) << "no window captioned " << kCaption;
  EXPECT_EQ(seen.owner, owner.Handle());
  EXPECT_TRUE(seen.ownerDisabled) << "the box is modal to its owner";
  // Once the box closes, its owner must be usable again.
  EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(seen.text, kAboutText);
  ASSERT_NE(seen.icon, nullptr);
  // LoadIconA returns the same shared handle for the same resource, so the handles can be compared
  // directly.
  EXPECT_EQ(seen.icon, LoadIconA(plugin.Module(), "RPICON")) << "the icon is the library's own";
  EXPECT_EQ(FindWindowA("#32770", kCaption), nullptr) << "the box is gone when the command returns";
}

TEST(AboutBox, OnlyTheLowSixteenBitsOfTheCommandCount) {
  LoadedPlugin plugin;
  const PluginCommandProc command = plugin.Command();
  ASSERT_NE(command, nullptr);
  OwnerWindow owner;
  // Only codes whose low 16 bits are zero open the box, whatever the high half or the host value:
  // 0xFFFF0000 opens, 0x00010001 does not.
  const struct {
    std::uintptr_t hostValue;
    std::uint32_t code;
    bool opens;
  } cases[] = {{0, 0x00010000u, true},
               {~std::uintptr_t{0}, 0xFFFF0000u, true},
               {0, 0x00000001u, false},
               {0, 0x00010001u, false},
               {0, 0x0000FFFFu, false}};
  for (const auto& c : cases) {
    // A fresh watcher per case; when no box opens, the command returns at once and Finish stops
    // the watch at its next poll, leaving found false.
    BoxWatcher watcher(kCaption);
    command(c.hostValue, owner.Handle(), c.code);
    EXPECT_EQ(watcher.Finish().found, c.opens) << std::hex << c.code;
  }
}

TEST(AboutBox, ShowAboutBoxWithoutAnOwnerStillReturns) {
  LoadedPlugin plugin;
  BoxWatcher watcher("Vantrel test box");
  // Blocks until the watcher presses OK; a null owner must neither keep the box from appearing nor
  // from closing.
  ShowAboutBox("text", "Vantrel test box", nullptr, plugin.Module());
  EXPECT_TRUE(watcher.Finish().found);
}

// An in-memory dialog template: a caption, no controls.
std::vector<WORD> DialogTemplate(const char* caption) {
  // DLGTEMPLATE followed by three zero words for menu, class and title; cdit stays 0, so no
  // controls follow.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
  header->cx = 120;
  header->cy = 60;
  // Dropping the title's zero leaves menu and class at 0 and lets the caption's characters follow
  // as the title.
  words.resize(words.size() - 1);  // menu 0, class 0, then the caption
  // Each char is widened to one WORD, which gives the right UTF-16 only for ASCII captions.
  for (const char* p = caption; *p != '\0'; ++p) words.push_back(static_cast<WORD>(*p));
  words.push_back(0);
  return words;
}

TEST(AboutBox, AboutBoxProcAnswersAsADialogProcedure) {
  // With a null window, only WM_INITDIALOG returns -1, also with bits above it (0x10110 keeps its
  // value in the low 16 bits); other commands, WM_CLOSE even with IDOK, and other messages return
  // 0.
  const struct {
    UINT message;
    WPARAM wParam;
    INT_PTR result;
  } cases[] = {{WM_INITDIALOG, 0, -1}, {0x10110, 5, -1},  // only the low 16 bits of the message count
               {WM_COMMAND, 3, 0},     {WM_COMMAND, 0, 0}, {WM_CLOSE, IDOK, 0}, {WM_PAINT, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(AboutBoxProc(nullptr, c.message, c.wParam, 0x7FFF), c.result) << c.message;

  // OK and Cancel end a real dialog with their own code, whatever wParam's high bits hold.
  for (const WPARAM button : {WPARAM{IDOK}, WPARAM{IDCANCEL}, WPARAM{0x10000 | IDOK}}) {
    const std::vector<WORD> dialog = DialogTemplate("AboutBoxProc test");
    // Polls from its own thread because DialogBoxIndirectParamA holds this one in the dialog's
    // modal loop until AboutBoxProc ends it.
    std::thread presser([button] {
      // The Sleep(50) in the increment paces the search, for about 15 seconds at most.
      for (int waited = 0; waited < 15000; waited += 50, Sleep(50)) {
        if (HWND box = FindWindowA(nullptr, "AboutBoxProc test")) {
          PostMessageA(box, WM_COMMAND, button, 0);
          return;
        }
      }
    });
    const INT_PTR ended = DialogBoxIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), nullptr, AboutBoxProc, 0);
    presser.join();
    // The dialog ends with the low word of wParam: 0x10000 | IDOK ends it with IDOK.
    EXPECT_EQ(ended, static_cast<INT_PTR>(button & 0xFFFF));
  }
}

}  // namespace
}  // namespace vantrel
