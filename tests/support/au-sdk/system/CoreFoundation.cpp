// The part of Core Foundation that the SDK stand-in, the units and the tests call on Linux:
// reference-counted strings, numbers, data and dictionaries. As in Core Foundation, passing a
// null object where an object is required is a programming error and stops the program.
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace cfimpl {
// Numbering starts at 1, so 0 is not the type of an object.
enum TypeID : CFTypeID { kString = 1, kNumber, kData, kDictionary };

// Common header of the reference-counted objects. The destructor is virtual because CFRelease
// deletes through this base. Object must stay the first and only base of each type, since handles
// pass through untyped pointers and are cast straight back to it.
struct Object {
    explicit Object(CFTypeID t, bool constant = false) : type(t), immortal(constant) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const CFTypeID type;
    const bool immortal;
    // Starts at 1, the reference that belongs to the creator. It is mutable because retaining and
    // releasing work through const handles.
    mutable std::atomic<CFIndex> refs{1};
};

const Object& Get(CFTypeRef cf) {
    if (!cf)
        std::abort();
    return *static_cast<const Object*>(cf);
}
} // namespace cfimpl

struct __CFString : cfimpl::Object {
    explicit __CFString(std::string s, bool constant = false)
        : Object(cfimpl::kString, constant), text(std::move(s)) {}
    const std::string text; // UTF-8
};

// Exactly one of integer and real is in use, chosen by isFloat. The other keeps its zero, which
// CFEqual relies on when it compares both.
struct __CFNumber : cfimpl::Object {
    __CFNumber() : Object(cfimpl::kNumber) {}
    bool isFloat = false;
    SInt64 integer = 0;
    Float64 real = 0.0;
};

struct __CFData : cfimpl::Object {
    __CFData() : Object(cfimpl::kData) {}
    std::vector<UInt8> bytes;
};

// Keeps its entries in insertion order and owns one reference to each key and each value, which
// the destructor gives back.
struct __CFDictionary : cfimpl::Object {
    __CFDictionary() : Object(cfimpl::kDictionary) {}
    ~__CFDictionary() override {
        for (auto& [key, value] : entries) {
            CFRelease(key);
            CFRelease(value);
        }
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

extern "C" {

// Null, as the allocator argument is ignored by the create functions here.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
// Left empty because CFDictionaryCreateMutable does not read its callbacks; the addresses only
// give callers something to pass.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{};

CFTypeRef CFRetain(CFTypeRef cf) {
    const auto& object = cfimpl::Get(cf);
    if (!object.immortal)
        object.refs.fetch_add(1);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    const auto& object = cfimpl::Get(cf);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Because the step is atomic, just one of several releasing threads sees it and deletes the
    // object.
    if (!object.immortal && object.refs.fetch_sub(1) == 1)
        delete &object;
}

// Stays at 1 for immortal strings, since retain and release leave their count alone.
CFIndex CFGetRetainCount(CFTypeRef cf) {
    return cfimpl::Get(cf).refs.load();
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    return cfimpl::Get(cf).type;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    // Comes before the null check, so two nulls are equal while a single null stops the program.
    if (cf1 == cf2)
        return true;
    const auto& a = cfimpl::Get(cf1);
    const auto& b = cfimpl::Get(cf2);
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case cfimpl::kString:
        return static_cast<const __CFString&>(a).text == static_cast<const __CFString&>(b).text;
    case cfimpl::kNumber: {
        const auto& x = static_cast<const __CFNumber&>(a);
        const auto& y = static_cast<const __CFNumber&>(b);
        // The kind of number counts too: an integer 1 and a floating-point 1.0 are not equal.
        return x.isFloat == y.isFloat && x.integer == y.integer && (x.real == y.real);
    }
    case cfimpl::kData:
        return static_cast<const __CFData&>(a).bytes == static_cast<const __CFData&>(b).bytes;
    // Dictionaries are equal only to themselves, through the pointer comparison at the top.
    default:
        return false;
    }
}

CFHashCode CFHash(CFTypeRef cf) {
    const auto& object = cfimpl::Get(cf);
    if (object.type == cfimpl::kString)
        return std::hash<std::string>{}(static_cast<const __CFString&>(object).text);
    return reinterpret_cast<CFHashCode>(cf);
}

// ---- strings -------------------------------------------------------------------------------

CFTypeID CFStringGetTypeID(void) {
    return cfimpl::kString;
}

// One string per literal, kept for the whole program (the table is never destroyed).
CFStringRef __CFStringMakeConstantString(const char* cStr) {
    static std::mutex lock;
    static auto* constants = new std::map<std::string, const __CFString*>;
    const std::lock_guard guard(lock);
    // Keyed by the text and not by the address, so equal literals from different source files
    // share one string.
    auto& entry = (*constants)[cStr];
    if (!entry)
        entry = new __CFString(cStr, true);
    return entry;
}

// Copies the text up to its terminator. ASCII input containing a byte above 0x7F is refused, as is
// an encoding other than the two handled here.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr || (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII))
        return nullptr;
    if (encoding == kCFStringEncodingASCII)
        for (const char* p = cStr; *p; ++p)
            if (static_cast<unsigned char>(*p) > 0x7F)
                return nullptr;
    return new __CFString(cStr);
}

// The length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef theString) {
    cfimpl::Get(theString);
    CFIndex units = 0;
    // Continuation bytes (10xxxxxx) are not counted, and a lead byte from 0xF0 up stands for a
    // character that needs a surrogate pair. The bytes C3 A9 give 1 unit, and F0 9F 98 80 give 2.
    // The loop variable is unsigned so that the comparison works where char is signed.
    for (unsigned char c : theString->text)
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    return units;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    cfimpl::Get(theString);
    if (!buffer || bufferSize <= 0)
        return false;
    // Done before the remaining checks, so a call that fails after this point leaves an empty
    // string in the buffer.
    buffer[0] = '\0';
    const std::string& text = theString->text;
    if (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII)
        return false;
    if (encoding == kCFStringEncodingASCII)
        for (unsigned char c : text)
            if (c > 0x7F)
                return false;
    // The terminator needs room as well: a text of 5 bytes fits a buffer of 6 but not one of 5.
    // Nothing is truncated.
    if (static_cast<CFIndex>(text.size()) + 1 > bufferSize)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// ---- numbers -------------------------------------------------------------------------------

CFTypeID CFNumberGetTypeID(void) {
    return cfimpl::kNumber;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (!valuePtr)
        return nullptr;
    auto* number = new __CFNumber;
    // The argument only selects the type to read. Copying the bytes avoids any demand on the
    // alignment of valuePtr.
    const auto read = [&](auto sample) {
        std::memcpy(&sample, valuePtr, sizeof sample);
        return sample;
    };
    switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        number->integer = read(SInt8{});
        break;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        number->integer = read(SInt16{});
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        number->integer = read(SInt32{});
        break;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        // Reads 8 bytes for the long and index types too, so the caller's variable must be that
        // wide.
        number->integer = read(SInt64{});
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        number->isFloat = true;
        number->real = read(Float32{});
        break;
    // The double types end up here, and so does any type not listed above.
    default:
        number->isFloat = true;
        number->real = read(Float64{});
        break;
    }
    return number;
}

// Converts to the requested type; false when the value does not fit exactly.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    cfimpl::Get(number);
    // The converted value is stored even when the result is false, so callers must check the
    // result before they use it.
    const auto write = [&](auto value, bool exact) {
        std::memcpy(valuePtr, &value, sizeof value);
        return static_cast<Boolean>(exact);
    };
    const SInt64 i = number->isFloat ? static_cast<SInt64>(number->real) : number->integer;
    const Float64 r = number->isFloat ? number->real : static_cast<Float64>(number->integer);
    // The finite test is needed because truncating an infinity gives the same infinity, which
    // would otherwise pass for a whole number.
    const bool integral = !number->isFloat || (std::isfinite(r) && std::trunc(r) == r);
    switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        // The value fits if it survives the narrowing. An integer 300 becomes 44, which differs
        // from 300, so the result is false; a floating-point 2.5 already fails on integral.
        return write(static_cast<SInt8>(i), integral && i == static_cast<SInt8>(i));
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return write(static_cast<SInt16>(i), integral && i == static_cast<SInt16>(i));
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return write(static_cast<SInt32>(i), integral && i == static_cast<SInt32>(i));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        // Exact only if the round trip through Float32 restores the value: 0.5 does, while the
        // Float64 0.1 does not.
        return write(static_cast<Float32>(r), static_cast<Float64>(static_cast<Float32>(r)) == r);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return write(r, true);
    default:
        return write(i, integral);
    }
}

// ---- data ----------------------------------------------------------------------------------

CFTypeID CFDataGetTypeID(void) {
    return cfimpl::kData;
}

// Copies the bytes, so the caller keeps its buffer. A null pointer or a length of zero or less
// gives an empty object.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    auto* data = new __CFData;
    if (bytes && length > 0)
        data->bytes.assign(bytes, bytes + length);
    return data;
}

// The capacity only reserves memory in advance; the data can grow beyond it.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    auto* data = new __CFData;
    data->bytes.reserve(static_cast<std::size_t>(capacity > 0 ? capacity : 0));
    return data;
}

CFIndex CFDataGetLength(CFDataRef theData) {
    cfimpl::Get(theData);
    return static_cast<CFIndex>(theData->bytes.size());
}

// The pointer belongs to the data object. A later append may move the bytes, so fetch it again
// after one.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    cfimpl::Get(theData);
    return theData->bytes.data();
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
    cfimpl::Get(theData);
    return theData->bytes.data();
}

// The source must not lie inside the same data object, because the insertion may move the storage
// it points to.
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
    cfimpl::Get(theData);
    if (bytes && length > 0)
        theData->bytes.insert(theData->bytes.end(), bytes, bytes + length);
}

// ---- dictionaries --------------------------------------------------------------------------

CFTypeID CFDictionaryGetTypeID(void) {
    return cfimpl::kDictionary;
}

// Capacity and callbacks are ignored: keys and values are always treated as objects of this file,
// retained on insertion and compared with CFEqual.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return new __CFDictionary;
}

// The copy is shallow: it shares the key and value objects with the original and takes its own
// reference to each.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
    cfimpl::Get(theDict);
    auto* copy = new __CFDictionary;
    for (const auto& [key, value] : theDict->entries)
        copy->entries.emplace_back(CFRetain(key), CFRetain(value));
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    cfimpl::Get(theDict);
    return static_cast<CFIndex>(theDict->entries.size());
}

// Searches the entries one by one. The returned value is still owned by the dictionary, so a
// caller who wants to keep it must retain it.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    cfimpl::Get(theDict);
    for (const auto& entry : theDict->entries)
        if (CFEqual(entry.first, key))
            return entry.second;
    return nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    // Null can only mean a missing key, because CFDictionarySetValue stops the program on a null
    // value.
    return CFDictionaryGetValue(theDict, key) != nullptr;
}

// Either array may be null; one that is passed must have room for CFDictionaryGetCount entries. No
// references are added for the caller.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    cfimpl::Get(theDict);
    for (std::size_t i = 0; i < theDict->entries.size(); ++i) {
        if (keys)
            keys[i] = theDict->entries[i].first;
        if (values)
            values[i] = theDict->entries[i].second;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    cfimpl::Get(theDict);
    // Must come before the release of the old value. When the same object is set again and the
    // dictionary holds its only reference, releasing first would delete it.
    CFRetain(value);
    for (auto& entry : theDict->entries)
        if (CFEqual(entry.first, key)) {
            CFRelease(entry.second);
            // The entry keeps its original key, so the key passed in is retained only when a new
            // entry is added.
            entry.second = value;
            return;
        }
    theDict->entries.emplace_back(CFRetain(key), value);
}

// Removing a key that is not there does nothing. The order of the other entries is kept.
void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    cfimpl::Get(theDict);
    for (auto it = theDict->entries.begin(); it != theDict->entries.end(); ++it)
        if (CFEqual(it->first, key)) {
            CFRelease(it->first);
            CFRelease(it->second);
            theDict->entries.erase(it);
            // Erasing invalidates the iterator, so the loop must end here; keys are unique, so no
            // second match can follow.
            return;
        }
}

} // extern "C"
