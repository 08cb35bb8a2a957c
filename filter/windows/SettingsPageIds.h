#pragma once
// The settings page's dialog and its controls, shared by the DLL's resource
// script, the page and the page's test program.

#define IDD_QUOR_SETTINGS_PAGE 200
#define IDC_QUOR_STREAMS 201
#define IDC_QUOR_AUDIO_LANGUAGES 202
#define IDC_QUOR_SUBTITLE_LANGUAGES 203
#define IDC_QUOR_SUBTITLE_MODE 204
#define IDC_QUOR_OPEN_WEBM 205
#define IDC_QUOR_HINT 206
#define IDC_QUOR_STATIC -1
