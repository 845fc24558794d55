// The extensions as the core takes them, and the diagnosis of a failed call
// of dae::Integrator from the record the step wrote when it failed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/failure_record.h"
#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace dae::detail {

dae_extensions c_extensions(const Extensions& extensions);

// The failures a diagnosis is made for: those of the step and of the
// initial-derivative computation.
bool has_diagnosis(Status status);

// A failure record and its storage of NEQ elements per vector, for the
// length of one dae_integrate call and its diagnosis.  The storage is the
// thread's, one per level of nesting (a residual may run an integration of
// its own), and is reused: once large enough, a call allocates nothing.
class FailureRecordLease {
 public:
  explicit FailureRecordLease(std::int32_t neq);
  ~FailureRecordLease();
  FailureRecordLease(const FailureRecordLease&) = delete;
  FailureRecordLease& operator=(const FailureRecordLease&) = delete;

  FailureRecord& record() { return *record_; }

 private:
  FailureRecord* record_;
};

// What the failed call's record says, in the terms of the problem.  For a
// corrector failure or a singular matrix formed by differences in this call
// (up to NEQ = 1000) it also probes the residual at the point, with the step
// size and coefficient, the matrix was formed with, to find the columns
// whose increments were lost: 1 + 2 NEQ evaluations at most, on the
// integrator's own y and yprime, which hold their returned values again
// afterwards (also when the residual throws, which propagates).
Diagnosis diagnose(const Problem& problem, const Extensions& extensions,
                   const FailureRecord& record, std::span<double> y, std::span<double> yprime,
                   std::span<const double> rwork, std::span<const std::int32_t> iwork,
                   std::int32_t idid, bool asked_smaller_step);

}  // namespace dae::detail
