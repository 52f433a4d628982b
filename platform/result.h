// The outcome of an operation that can fail: success, or the French text
// that says why (what the server logs or answers). Status for operations
// without a value, Result<T> for those with one. Both are [[nodiscard]]: an
// outcome left unread is a compiler warning (an error in the production
// build).
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    // A failure; an empty text reads "échec", so that a failure always says so.
    static Status fail(std::string why) {
        Status s;
        s.why_ = why.empty() ? std::string("échec") : std::move(why);
        return s;
    }
    bool ok() const { return why_.empty(); }
    explicit operator bool() const { return ok(); }
    // The reason of a failure; empty on success.
    const std::string& error() const { return why_; }
    // The same failure with a text before its reason ("enregistrement impossible : ").
    Status prefixed(const std::string& before) const { return ok() ? *this : fail(before + why_); }

private:
    std::string why_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    // A failed status; a success status here is a programming error read as
    // a failure.
    Result(Status failure) : status_(failure.ok() ? Status::fail({}) : std::move(failure)) {}
    static Result fail(std::string why) { return Result(Status::fail(std::move(why))); }

    bool ok() const { return value_.has_value(); }
    bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return status_.error(); }
    const Status& status() const { return status_; }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& value() & { return value_.value(); }
    const T& value() const& { return value_.value(); }
    T&& value() && { return std::move(value_.value()); }
    template <class U>
    T value_or(U&& other) const& { return value_.value_or(std::forward<U>(other)); }
    template <class U>
    T value_or(U&& other) && { return std::move(value_).value_or(std::forward<U>(other)); }
    operator std::optional<T>() const& { return value_; }
    operator std::optional<T>() && { return std::move(value_); }

    // A failure equals no value.
    template <class U>
    friend bool operator==(const Result& r, const U& v) { return r.ok() && *r == v; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace platform
