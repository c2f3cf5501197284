#pragma once
// <windows.h> for the adapter's files. Its DeleteFile macro would rename the adapter's operation
// of the same name in the files that see it.
#include <windows.h>
#undef DeleteFile
