/*
 * Stores and reads the run's measurements, each under its own mutex, so a single value is never
 * seen half written, but several read in a row may come from different runs.
 */
#include "model/hyperparameters.h"

namespace corvane {

void Statistics::set_total_length(double mm) {
  std::lock_guard lock(total_length_mutex_);
  total_length_ = mm;
}
void Statistics::set_num_vias(std::size_t count) {
  std::lock_guard lock(num_vias_mutex_);
  num_vias_ = count;
}
void Statistics::set_time_elapsed(double seconds) {
  std::lock_guard lock(time_elapsed_mutex_);
  time_elapsed_ = seconds;
}
double Statistics::total_length() const {
  std::lock_guard lock(total_length_mutex_);
  return total_length_;
}
std::size_t Statistics::num_vias() const {
  std::lock_guard lock(num_vias_mutex_);
  return num_vias_;
}
double Statistics::time_elapsed() const {
  std::lock_guard lock(time_elapsed_mutex_);
  return time_elapsed_;
}
// The two stores are separate steps: a reader in between can see one counter at zero and the other
// still old.
void Statistics::reset_path_finding_counters() {
  bayesian_calls_.store(0);
  naive_calls_.store(0);
}

}  // namespace corvane
