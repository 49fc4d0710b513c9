#pragma once
// A property every input must keep; a broken one stops the fuzzer with a crash
// report that names the input.
namespace fuzzing {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzzing
