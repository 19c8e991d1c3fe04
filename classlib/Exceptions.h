#pragma once
// The exception types that travel from an operation to the handler that
// reports them. Every handler that Qt calls routes what escapes it to the
// default error box (see Application.h).

#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : Message(std::move(message)), FUtf8(Message.toUtf8()) {}
    const char* what() const noexcept override { return FUtf8.constData(); }

    QString Message;

private:
    QByteArray FUtf8;
};

// A text that is not a number where a number was expected.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operating system call failed.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

// The media player refused a command, or no file is open.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};
