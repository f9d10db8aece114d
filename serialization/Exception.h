#pragma once

#include <exception>

namespace Serialization {

// Base of every error the library throws. The message is a static text that
// is never freed, so copies of the exception stay valid anywhere.
class Exception : public std::exception
{
public:
    explicit Exception(const char *message) noexcept
        : m_message(message)
    { }
    const char *what() const noexcept override { return m_message; }

private:
    const char *m_message;
};

} // namespace Serialization
