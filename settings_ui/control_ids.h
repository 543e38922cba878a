#pragma once
// Resource and control ids of the settings window, shared by the resource script and the code; plain
// macros, because the resource compiler reads this file too.

#define ZEMVO_IDD_GENERAL 200
#define ZEMVO_IDD_EXCEPTIONS 201
#define ZEMVO_IDD_PROGRAMS 202
#define ZEMVO_IDD_KEYS 203

// «Основные»: one check box per switch, then the correction count.
#define ZEMVO_IDC_AUTO_SWITCH 1100
#define ZEMVO_IDC_DOUBLE_SHIFT 1101
#define ZEMVO_IDC_WORD_HOTKEY 1102
#define ZEMVO_IDC_ESC_UNDO 1103
#define ZEMVO_IDC_SELECTION_HOTKEY 1104
#define ZEMVO_IDC_AUTO_CHECK_UPDATES 1105
#define ZEMVO_IDC_AUTO_INSTALL_UPDATES 1106
#define ZEMVO_IDC_AUTOSTART 1107
#define ZEMVO_IDC_CORRECT_INJECTED 1108
#define ZEMVO_IDC_COUNT 1120

// «Исключения».
#define ZEMVO_IDC_EXC_FILTER 1200
#define ZEMVO_IDC_EXC_LIST 1201
#define ZEMVO_IDC_EXC_WORD 1202
#define ZEMVO_IDC_EXC_ADD 1203
#define ZEMVO_IDC_EXC_REPLACE 1204
#define ZEMVO_IDC_EXC_REMOVE 1205
#define ZEMVO_IDC_EXC_REFUSAL 1206

// «Программы».
#define ZEMVO_IDC_PROG_LIST 1300
#define ZEMVO_IDC_PROG_NAME 1301
#define ZEMVO_IDC_PROG_ADD 1302
#define ZEMVO_IDC_PROG_BROWSE 1303
#define ZEMVO_IDC_PROG_RUNNING 1304
#define ZEMVO_IDC_PROG_ADD_RUNNING 1305
#define ZEMVO_IDC_PROG_REMOVE 1306
#define ZEMVO_IDC_PROG_DEFAULTS 1307
#define ZEMVO_IDC_PROG_REFUSAL 1308

// «Клавиши»: a hotkey control and the line for its refusal per chord.
#define ZEMVO_IDC_KEY_WORD 1400
#define ZEMVO_IDC_KEY_WORD_REFUSAL 1401
#define ZEMVO_IDC_KEY_SELECTION 1402
#define ZEMVO_IDC_KEY_SELECTION_REFUSAL 1403
#define ZEMVO_IDC_KEY_SELECTION2 1404
#define ZEMVO_IDC_KEY_SELECTION2_REFUSAL 1405
