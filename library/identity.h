/* Vantrel.dll's identity: what it reports to the host, registers, shows in
   its About box and records in its version resource. Plain macros, since
   resources/vantrel.rc includes this file too (windres runs the C
   preprocessor). */
#ifndef VANTREL_LIBRARY_IDENTITY_H
#define VANTREL_LIBRARY_IDENTITY_H

/* The version, major and minor, defined here only. */
#define VANTREL_VERSION 1, 0
#define VANTREL_DOTTED_(major, minor) #major "." #minor
#define VANTREL_DOTTED(version) VANTREL_DOTTED_(version)
#define VANTREL_VERSION_TEXT VANTREL_DOTTED(VANTREL_VERSION) /* "1.0" */

#define VANTREL_AUTHOR "Brellwick"
#define VANTREL_YEAR "2026"
/* The module name that the host lists and the name of the one plug-in it
   registers differ by one word. */
#define VANTREL_MODULE_NAME "Linux RPM Description"
#define VANTREL_PLUGIN_NAME "Linux RPM File Description"
#define VANTREL_FILE_MASK "*.RPM"
#define VANTREL_HOST_NAME "Catalune"

#define VANTREL_ABOUT_CAPTION "About Vantrel.dll"
/* Lines separated by a single CR, as the message box wants them. */
/* clang-format off */
#define VANTREL_ABOUT_TEXT                                  \
  "Linux RPM File Plugins Module for " VANTREL_HOST_NAME "\r" \
  "Version " VANTREL_VERSION_TEXT "\r"                        \
  "\r"                                                        \
  "\"" VANTREL_PLUGIN_NAME "\" plugin\r"                      \
  "\r"                                                        \
  "(C) " VANTREL_YEAR " " VANTREL_AUTHOR
/* clang-format on */

#endif
