// Defines the interface identifiers qnetwork.h declares (IID_IAMMediaContent
// among them): no mingw-w64 library carries them.
#include <objbase.h>
#include <initguid.h>
#include <qnetwork.h>
