//{{NO_DEPENDENCIES}}
// Resource ids of Kavró, used by kavro.rc and by the program's code.
// Dialogs, strings and icons are numbered separately, and so are the controls
// of a dialog: IDD_MAIN and IDS_COL_FILENAME may both be 102.
//
#define IDM_ABOUTBOX                    0x0010
#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_MAIN                        102
#define IDS_COL_FILENAME                102
#define IDS_COL_STATUS                  103
#define IDS_DONE                        104
#define IDS_ERR_WAV                     106
#define IDS_ERR_ENCODER                 107
#define IDS_ERR_MP3_CREATE              108
#define IDR_MAINFRAME                   128
#define IDC_FILE_LIST                   1001
#define IDC_CONVERT                     1002
#define IDC_BITRATE                     1003
#define IDC_QUALITY                     1005
