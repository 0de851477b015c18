// A small owning byte string. The Windows launcher links this layer and must
// stay under 48 KiB, so it avoids std::string and the library code it drags in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

class String {
public:
    String() = default;
    String(const char* text);  // NOLINT: implicit like a string literal
    String(const char* data, size_t length);
    String(std::string_view text) : String(text.data(), text.size()) {}
    String(const String& other) : String(other.data(), other.size()) {}
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    const char* c_str() const { return data_ ? data_ : ""; }
    const char* data() const { return c_str(); }
    char* data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return data_[i]; }
    char& operator[](size_t i) { return data_[i]; }
    char back() const { return data_[size_ - 1]; }
    operator std::string_view() const { return {c_str(), size_}; }

    // New bytes are zero; existing bytes up to the new length are kept.
    void resize(size_t length);
    String& append(const char* data, size_t length);
    String& operator+=(std::string_view text) { return append(text.data(), text.size()); }
    String& operator+=(char c) { return append(&c, 1); }

    friend String operator+(std::string_view a, std::string_view b);
    friend bool operator==(const String& a, const String& b) {
        return std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const String& a, const char* b) { return std::string_view(a) == b; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace rtl
