/*
 * Implements String as a malloc'd, zero-terminated buffer, or a null pointer while empty. Every
 * change allocates a new buffer of exactly the new length plus one and frees the old one, so there
 * is never spare capacity. Allocation failures raise through AllocateOrRaise.
 */
#include "rtl_string.h"

#include "heap_array.h"

#include <cstdlib>
#include <cstring>

namespace rtl {

namespace {

// Always one byte more than the length, for the terminating zero.
char* AllocateText(size_t length) {
    char* p = static_cast<char*>(AllocateOrRaise(length + 1));
    p[length] = '\0';
    return p;
}

}  // namespace

// A null pointer gives an empty string, just as empty text does.
String::String(const char* text) : String(text, text ? std::strlen(text) : 0) {}

String::String(const char* data, size_t length) {
    // Empty strings never allocate: data_ stays null and c_str returns a literal empty string
    // instead.
    if (length == 0) return;
    data_ = AllocateText(length);
    std::memcpy(data_, data, length);
    size_ = length;
}

String::String(String&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

String::~String() { std::free(data_); }

String& String::operator=(const String& other) {
    // The copy is built in full before the move frees the old buffer.
    if (this != &other) *this = String(other);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void String::resize(size_t length) {
    if (length == size_) return;
    // Shrinking to zero frees the buffer, keeping the rule that an empty string holds a null
    // pointer.
    if (length == 0) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        return;
    }
    char* p = AllocateText(length);
    size_t keep = length < size_ ? length : size_;
    if (keep) std::memcpy(p, data_, keep);
    // Example: "ab" resized to 4 keeps "ab" and adds two zero bytes, giving size 4.
    std::memset(p + keep, 0, length - keep);
    std::free(data_);
    data_ = p;
    size_ = length;
}

String& String::append(const char* data, size_t length) {
    if (length == 0) return *this;
    size_t old = size_;
    char* p = AllocateText(old + length);
    // The joined text is built in a fresh buffer before the old one is freed, so appending bytes
    // taken from this same string still reads valid memory.
    if (old) std::memcpy(p, data_, old);
    std::memcpy(p + old, data, length);
    std::free(data_);
    data_ = p;
    size_ = old + length;
    return *this;
}

String operator+(std::string_view a, std::string_view b) {
    String s(a);
    s.append(b.data(), b.size());
    return s;
}

}  // namespace rtl
