// Resources and the code page: FindResourceA, LoadResource, LockResource,
// SizeofResource over the information text compiled into the program, and
// GetACP and IsDBCSLeadByte.

#include <strings.h>

#include "platform/posix_layer.h"

extern const unsigned char InfoTextBytes[];
extern const unsigned InfoTextSize;

// Terminals and file names here are UTF-8.
UINT GetACP() { return CP_UTF8; }

// Only asked where the code page is not UTF-8, which here it always is.
BOOL IsDBCSLeadByte(BYTE) { return FALSE; }

namespace {
// The one resource this program carries.
struct Resource {
    const char *type;
    const char *name;
    const unsigned char *bytes;
    const unsigned *size;
};
const Resource InfoTextResource = {"TEXT", "InfoText", InfoTextBytes, &InfoTextSize};
} // namespace

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    // Resource names and types are matched without regard to case.
    if (strcasecmp(name, InfoTextResource.name) != 0 ||
        strcasecmp(type, InfoTextResource.type) != 0) {
        Fail(ENOENT);
        return nullptr;
    }
    return const_cast<Resource *>(&InfoTextResource);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL resource)
{
    if (resource == nullptr)
        return nullptr;
    return const_cast<unsigned char *>(static_cast<const Resource *>(resource)->bytes);
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? *static_cast<const Resource *>(resource)->size : 0;
}
