/*
 * Talks to systemd through blocking sd-bus calls over one connection. Connect has to succeed
 * before the other calls; LoadUnit then gives the object path that ReadStatus and ReadTimeouts
 * take, while StartUnit and StopUnit take the unit's name and share QueueJob. Error and reply live
 * in small guards that release them on every return, and failures are turned into the project's
 * codes by CallError or AccessErrorCode.
 */
#include "platform/systemd_bus.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/systemd_units.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";
constexpr const char* kService = "org.freedesktop.systemd1.Service";
constexpr const char* kPrivateAddress = "unix:path=/run/systemd/private";

class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_{};  // SD_BUS_ERROR_NULL: no name, no message, nothing to free
};

// Holds the one reference to a reply. Texts read from the message point into it, so they must be
// copied before this object goes out of scope.
class BusMessage {
 public:
  BusMessage() = default;
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  ~BusMessage() { sd_bus_message_unref(message_); }
  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
  sd_bus_message* message_ = nullptr;
};

// The code of a failed call: the service manager's refusals by their error names,
// everything else by its errno.
std::uint32_t CallError(int result, const sd_bus_error* error) {
  // The names are checked before the errno, because they tell an unknown unit or a refused
  // authorization apart more exactly. An unset error matches no name and falls through to the
  // errno; EIO stands in when the result itself is not negative.
  if (sd_bus_error_has_names(error, SD_BUS_ERROR_ACCESS_DENIED, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED))
    return kErrorAccessDenied;
  if (sd_bus_error_has_name(error, "org.freedesktop.systemd1.NoSuchUnit")) return kErrorServiceDoesNotExist;
  return AccessErrorCode(result < 0 ? -result : EIO);
}

std::chrono::microseconds Microseconds(std::uint64_t value) {
  constexpr auto kInfinity = std::numeric_limits<std::uint64_t>::max();
  const auto longest = static_cast<std::uint64_t>(std::chrono::microseconds::max().count());
  // Infinity (the largest value) lies above the longest duration too.
  static_assert(kInfinity > static_cast<std::uint64_t>(std::numeric_limits<std::chrono::microseconds::rep>::max()));
  // Cast directly, the largest 64-bit value would turn into -1 microseconds. A limit of 90 s
  // arrives as 90000000 and passes unchanged.
  if (value > longest) return std::chrono::microseconds::max();
  return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(value));
}

// systemd's own socket: no bus daemon in between, so no Hello and no bus names.
int OpenPrivate(sd_bus** bus) {
  int result = sd_bus_new(bus);
  if (result < 0) return result;
  result = sd_bus_set_address(*bus, kPrivateAddress);
  if (result >= 0) result = sd_bus_start(*bus);
  // The unref returns null, so a failed start leaves the caller no half-open connection.
  if (result < 0) *bus = sd_bus_unref(*bus);
  return result;
}

}  // namespace

SystemdBus::~SystemdBus() { Close(); }

// The flush sends what is still queued. The library accepts null and returns null, so closing
// twice, or closing and then destroying, does no harm.
void SystemdBus::Close() { bus_ = sd_bus_flush_close_unref(bus_); }

std::uint32_t SystemdBus::Connect() {
  // A second Connect drops the earlier connection first, which would otherwise leak when the
  // pointer is overwritten.
  Close();
  int result = sd_bus_open_system(&bus_);
  // When the fallback is tried, its result replaces the first error, so the code returned is that
  // of the last attempt.
  if (result < 0 && ::geteuid() == 0) result = OpenPrivate(&bus_);
  if (result < 0) {
    bus_ = nullptr;
    return AccessErrorCode(-result);
  }
  return 0;
}

std::uint32_t SystemdBus::LoadUnit(const std::string& unit, std::string& objectPath) {
  BusError error;
  BusMessage reply;
  int result = sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, "LoadUnit", error.get(), reply.out(), "s",
                                  unit.c_str());
  if (result < 0) return CallError(result, error.get());
  const char* path = nullptr;
  result = sd_bus_message_read(reply.get(), "o", &path);
  if (result < 0) return AccessErrorCode(-result);
  // Copied here because the path belongs to the reply, which is released on return.
  objectPath = path;
  return 0;
}

std::uint32_t SystemdBus::ReadText(const std::string& objectPath, const char* property, std::string& value) {
  BusError error;
  // On success the library hands over an allocated text that must be freed here; on failure there
  // is nothing to free.
  char* text = nullptr;
  const int result =
      sd_bus_get_property_string(bus_, kDestination, objectPath.c_str(), kUnit, property, error.get(), &text);
  if (result < 0) return CallError(result, error.get());
  value = text;
  std::free(text);
  return 0;
}

// Each property is a call of its own, so the unit can change between them and the fields need not
// describe the same moment. The first failure ends the reading and leaves the fields after it as
// they were.
std::uint32_t SystemdBus::ReadStatus(const std::string& objectPath, UnitStatus& status) {
  for (auto [property, value] :
       {std::pair{"LoadState", &status.loadState}, std::pair{"ActiveState", &status.activeState},
        std::pair{"SubState", &status.subState}}) {
    if (const auto code = ReadText(objectPath, property, *value)) return code;
  }
  BusError error;
  BusMessage reply;
  int result =
      sd_bus_get_property(bus_, kDestination, objectPath.c_str(), kUnit, "Job", error.get(), reply.out(), "(uo)");
  if (result < 0) return CallError(result, error.get());
  const char* jobPath = nullptr;
  // The job property is a pair of id and object path. Only the id is kept, but the path has to be
  // read too, since the type string covers the whole structure.
  result = sd_bus_message_read(reply.get(), "(uo)", &status.jobId, &jobPath);
  return result < 0 ? AccessErrorCode(-result) : 0;
}

std::uint32_t SystemdBus::ReadTimeouts(const std::string& objectPath, UnitTimeouts& timeouts) {
  // The pairs carry pointers to the caller's fields, so each pass writes straight into the result.
  // These properties belong to the service interface, not the unit interface that ReadStatus asks.
  for (auto [property, value] :
       {std::pair{"TimeoutStartUSec", &timeouts.start}, std::pair{"TimeoutStopUSec", &timeouts.stop}}) {
    BusError error;
    std::uint64_t microseconds = 0;
    const int result = sd_bus_get_property_trivial(bus_, kDestination, objectPath.c_str(), kService, property,
                                                   error.get(), 't', &microseconds);
    if (result < 0) return CallError(result, error.get());
    *value = Microseconds(microseconds);
  }
  return 0;
}

std::uint32_t SystemdBus::StartUnit(const std::string& unit, std::string& jobPath) {
  return QueueJob("StartUnit", unit, jobPath);
}

std::uint32_t SystemdBus::StopUnit(const std::string& unit, std::string& jobPath) {
  return QueueJob("StopUnit", unit, jobPath);
}

// Returns as soon as systemd has accepted the job, not when the unit has started or stopped; a
// caller that needs the end has to watch for it, for example through ReadStatus. The mode
// "replace" lets the new job take the place of a conflicting one already queued.
std::uint32_t SystemdBus::QueueJob(const char* method, const std::string& unit, std::string& jobPath) {
  BusError error;
  BusMessage reply;
  int result = sd_bus_call_method(bus_, kDestination, kManagerPath, kManager, method, error.get(), reply.out(), "ss",
                                  unit.c_str(), "replace");
  if (result < 0) return CallError(result, error.get());
  const char* path = nullptr;
  result = sd_bus_message_read(reply.get(), "o", &path);
  if (result < 0) return AccessErrorCode(-result);
  jobPath = path;
  return 0;
}

}  // namespace platform
