// SPDX-License-Identifier: GPL-3.0-or-later
// The one way an operation of ours says it failed. The rule:
// - An operation that can fail in a way the user must hear about returns a
//   Status (ok, or not with one line for the user saying why), or, when it
//   also makes something, a Result<T>: the value, or the Status saying why
//   there is none. The line is the system's own, ready to show or print.
// - Only where callers tell failures apart (a verify that differs from one
//   that lost the cable, a save that could not create from one that failed
//   half-way) does an operation have an enum of its own; its result type
//   then says success with ok() all the same.
// - Success is spelled ok(), a method, everywhere; there is no other.
// - The core layer sits below this one: its readers (the text form, JEDEC
//   fuse files) return their refusal in a struct of their own, with the
//   same one line, and the callers above turn it into a Status.
// This header makes no system calls and includes nothing of ours.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace gds {

class Status {
 public:
  Status() = default;  // ok

  static Status Failed(std::string why) {
    Status failed;
    failed.failed_ = true;
    failed.error_ = std::move(why);
    return failed;
  }

  bool ok() const { return !failed_; }
  // One line for the user when not ok; empty when ok.
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

// A value, or the Status that says why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  // `failed` must not be ok: a Result without a value always says why.
  Result(Status failed) : status_(std::move(failed)) {  // NOLINT: so does a failure
    assert(!status_.ok());
    if (status_.ok()) status_ = Status::Failed("");
  }

  static Result Failed(std::string why) { return Result(Status::Failed(std::move(why))); }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& error() const { return status_.error(); }

  // Only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace gds
