// A value or one user-facing sentence. Fallible routines return this; exceptions never
// cross a routine boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trekmoor {

// The failure side: one English sentence written to be shown unchanged, or one of the
// short lower-case codes the interface recognises ("wrong-key", "busy", ...).
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).message; }
    Failure failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

// A routine that answers nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace trekmoor

// Propagates a failure out of the enclosing routine: TRY_STATUS(expr) for any Result.
#define TREKMOOR_CONCAT_INNER(a, b) a##b
#define TREKMOOR_CONCAT(a, b) TREKMOOR_CONCAT_INNER(a, b)
#define TRY_STATUS(expr)                                                  \
    do {                                                                  \
        auto&& TREKMOOR_CONCAT(try_r_, __LINE__) = (expr);                \
        if (!TREKMOOR_CONCAT(try_r_, __LINE__).ok())                      \
            return TREKMOOR_CONCAT(try_r_, __LINE__).failure();           \
    } while (0)
