// Ensembles: many independent problems solved on a pool of threads, one
// result per member in member order.
//
//   std::vector<Rates> rates = ...;
//   auto members = dae::solve_ensemble(rates, [](const Rates& k) {
//     dae::Integrator integrator(robertson(k), 0.0, y0, yp0, options);
//     return integrator.advance_to(4.0e10);         // a dae::Result
//   });
//   for (const auto& m : members) if (!m.ok()) report(m.failure());
//
// A member is a callable that builds and runs its own dae::Integrator (or
// does anything else) and returns a value.  Members run concurrently, so a
// member must not share mutable state with another; the callable itself is
// called on many threads at once through a const reference.  A member that
// throws, or whose value says it failed (a value with ok() == false, such as
// a failed dae::Result), is reported in its own MemberResult and never stops
// the others.
//
// Each member's arithmetic is that of running it alone: the values are
// bit-identical whatever the number of threads, and in member order
// whatever order the members finished in.
#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dae/integrator.hpp"

namespace dae {

struct EnsembleOptions {
  // Threads that run members at once, the calling thread among them; 0 is
  // std::thread::hardware_concurrency() (1 where that is unknown).  Never
  // more threads than members are used.
  std::size_t threads = 0;
  // Called after each member has finished, with the number finished so far
  // and the total: from the thread that ran the member, one call at a time,
  // with `done` rising by one from call to call.  Should it throw, it is not
  // called again; the members still all run and the exception is rethrown
  // by solve_ensemble at the end.
  std::function<void(std::size_t done, std::size_t total)> progress = nullptr;
};

// The outcome of one member: its value, or what it threw.
template <class T>
struct MemberResult {
  std::optional<T> value = std::nullopt;
  // What the member threw; null when it returned.
  std::exception_ptr error = nullptr;
  // what() of the exception ("an exception not derived from std::exception"
  // otherwise); empty when it returned.
  std::string error_message = {};

  // The member returned, and its value, when it has ok(), says ok.
  bool ok() const {
    if (!value) return false;
    if constexpr (requires(const T& v) { { v.ok() } -> std::convertible_to<bool>; }) {
      return static_cast<bool>(value->ok());
    } else {
      return true;
    }
  }

  // Why the member failed, in words; empty when ok().
  std::string failure() const {
    if (!value) return "threw: " + error_message;
    if (ok()) return {};
    if constexpr (requires(const T& v) { { v.status } -> std::convertible_to<Status>; }) {
      return std::string("status ") + to_string(value->status);
    } else if constexpr (requires(const T& v) {
                           { v.result.status } -> std::convertible_to<Status>;
                         }) {
      return std::string("status ") + to_string(value->result.status);
    } else {
      return "its value reports a failure";
    }
  }
};

// The pool itself: member(0) .. member(count - 1) on the threads the options
// ask for, each index once, with the progress callback after each.  member
// must not throw (solve_ensemble catches what a member throws); should it,
// std::terminate is called.
void run_members(std::size_t count, const std::function<void(std::size_t)>& member,
                 const EnsembleOptions& options);

namespace detail {

// The text of the exception being handled, for MemberResult::error_message.
// Inline, in the caller's code: the library itself names no exception type.
inline std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception not derived from std::exception";
  }
}

}  // namespace detail

// member(i) for i = 0 .. count - 1; results[i] belongs to member i.
template <class Member>
  requires std::invocable<const Member&, std::size_t>
auto solve_ensemble(std::size_t count, const Member& member, const EnsembleOptions& options = {})
    -> std::vector<MemberResult<std::invoke_result_t<const Member&, std::size_t>>> {
  using T = std::invoke_result_t<const Member&, std::size_t>;
  static_assert(!std::is_void_v<T>, "a member returns its result");
  std::vector<MemberResult<T>> results(count);
  run_members(
      count,
      [&](std::size_t i) {
        try {
          results[i].value.emplace(member(i));
        } catch (...) {
          results[i].error = std::current_exception();
          results[i].error_message = detail::current_exception_text();
        }
      },
      options);
  return results;
}

// member(parameters[i]) for each element of a random-access range (a
// std::vector or std::span of parameter sets, say); results[i] belongs to
// parameters[i].
template <std::ranges::random_access_range Parameters, class Member>
  requires std::ranges::sized_range<Parameters> &&
           std::invocable<const Member&, std::ranges::range_reference_t<const Parameters>>
auto solve_ensemble(const Parameters& parameters, const Member& member,
                    const EnsembleOptions& options = {}) {
  const auto first = std::ranges::begin(parameters);
  return solve_ensemble(
      static_cast<std::size_t>(std::ranges::size(parameters)),
      [&](std::size_t i) { return member(first[static_cast<std::ptrdiff_t>(i)]); }, options);
}

}  // namespace dae
