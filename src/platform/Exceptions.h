#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

// Every error the program raises on purpose is an Exception: it carries the message the error
// box shows (UTF-8, ready for display). The application object appends the full stop.
// The box's texts are fixed and name no cause ("ﾌｧｲﾙ %s を作成できません" for a lock, a link and a
// full folder alike), so an error raised at a file may carry its cause as well: the file and why,
// "./NewFile/a.htm: locked by another program", which goes to stderr beside the unchanged text.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    Exception(std::string message, std::string cause)
        : FMessage(std::move(message)), FCause(std::move(cause))
    {
    }
    const std::string& Message() const noexcept { return FMessage; }
    // Empty when the error says all there is.
    const std::string& Cause() const noexcept { return FCause; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    std::string FCause;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public Exception {
public:
    using Exception::Exception;
};

class EWriteError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// A text from the window that the code page cannot hold.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The platform's message texts, exactly as the user sees them. %s stands for a file name.
namespace Messages {
inline constexpr const char* FOpenError = "ﾌｧｲﾙ %s は開けません";
inline constexpr const char* FCreateError = "ﾌｧｲﾙ %s を作成できません";
inline constexpr const char* ReadError = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
inline constexpr const char* WriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr const char* MemoTooLarge = "文字列の大きさが ﾒﾓ の制限を越えました";
} // namespace Messages

// The text an error is shown with, in the error box and on stderr alike, without the full stop
// the box appends: an Exception's own message, the platform's words for memory running out, or
// what any other std::exception says.
inline std::string ErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    // A string grown past what it can hold is memory running out too.
    if (dynamic_cast<const std::bad_alloc*>(&error) ||
        dynamic_cast<const std::length_error*>(&error))
        return "メモリが不足しています";
    return error.what();
}

// The cause an error carries, for stderr ("wordmill: " and the cause); empty when it has none.
inline std::string ErrorCause(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Cause();
    return {};
}
