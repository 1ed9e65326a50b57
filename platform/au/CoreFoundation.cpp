/*
 * Reads the length of constant strings, copies them into caller buffers and frees property lists.
 */
#include "CoreFoundation.h"

#include <cstring>

CFIndex CFStringGetLength(CFStringRef string) noexcept {
    return string ? string->length : 0;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) noexcept {
    if (!buffer || bufferSize <= 0)
        return false;
    buffer[0] = '\0';
    if (!string || (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII))
        return false;
    // A 4-byte string needs 5 bytes with its zero: bufferSize 5 passes, 4 fails.
    if (string->length + 1 > bufferSize)
        return false;
    if (encoding == kCFStringEncodingASCII)
        for (CFIndex i = 0; i < string->length; ++i)
            if (static_cast<unsigned char>(string->bytes[i]) > 0x7F)
                return false;
    // Copied only after every check, so a failure leaves an empty buffer, not a partial string.
    std::memcpy(buffer, string->bytes, static_cast<std::size_t>(string->length));
    buffer[string->length] = '\0';
    return true;
}

void CFRelease(CFPropertyListRef list) noexcept {
    // Deleting null does nothing.
    delete list;
}
