// Kavró's entry: everything happens in the application object, theApp.
#include "afx/win/CWinApp.h"

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
