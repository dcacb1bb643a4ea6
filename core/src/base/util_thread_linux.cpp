#include <pthread.h>

#include <string>

#include "base/util.h"

namespace quarv::util {

void name_thread(std::string_view name) {
  // The system keeps 15 bytes and the terminating zero.
  std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

std::string thread_name() {
  char name[16] = "";
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "";
  return name;
}

}  // namespace quarv::util
