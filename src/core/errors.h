#pragma once

#include <QString>

#include <stdexcept>

// Base of the program's own failures. `message()` is the internal message: a French sentence
// or a catalogue key. Screens never show it raw; they pass it through AppStrings::error().
class AppException : public std::runtime_error
{
public:
    explicit AppException(const QString &message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    [[nodiscard]] const QString &message() const { return _message; }

private:
    QString _message;
};

// The internal message of any failure: the program's own message, or the text of another
// failure (a file system error) rather than losing it.
inline QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppException *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

// A text that is not of the expected form (an address, a stored value).
class FormatException : public AppException
{
public:
    using AppException::AppException;
};
