#pragma once
// <windows.h> for the platform's files. Its DeleteFile macro would rename the Files operation
// of the same name in the files that see it.
#include <windows.h>
#undef DeleteFile
