#pragma once
// The platform's base error class and small string helpers. Standard C++ only.
#include <exception>
#include <string>
#include <string_view>

// Every error the program raises on purpose is an Exception; its Message is what
// the user is shown.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// UTF-8 <-> wide text (UTF-16 where wchar_t is 16 bits, UTF-32 elsewhere).
// Invalid input becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);
