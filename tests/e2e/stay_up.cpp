// A program that only stays up (at most two minutes): copied under the
// plug-in service's name, it is the service the environment repair starts.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
