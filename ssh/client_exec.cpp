#include "ssh/client_exec.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "log/logger.h"
#include "ssh/log_line.h"
#include "ssh/peer_text.h"
#include "ssh/session_error.h"
#include "ssh/session_wait.h"

namespace ssh {

using detail::FormatLine;
using detail::LastErrno;
using detail::LogErrorF;
using detail::LogTraceF;
using detail::SessionErrorText;

namespace {

constexpr unsigned int kWindowSize = 2097152;
constexpr unsigned int kPacketSize = 32768;
constexpr std::size_t kReadChunk = 16384;

}  // namespace

CClientExec::CClientExec(const std::string& commandText) : CCommand(commandText, FilterLists{}, {}) {}

CClientExec::~CClientExec() = default;

void CClientExec::WaitSocket(Socket socket, LIBSSH2_SESSION* session, std::chrono::seconds wait,
                             const RunBounds& bounds) {
  // poll takes its time-out as an int of milliseconds.
  constexpr std::chrono::milliseconds kLongestWait{std::numeric_limits<int>::max()};
  const auto waitFor = wait <= std::chrono::seconds::zero() ? std::chrono::milliseconds::zero()
                       : wait > kLongestWait                ? kLongestWait
                                                            : std::chrono::milliseconds(wait);
  detail::WaitForSession(socket, session, WaitWithin(bounds, waitFor));
}

int CClientExec::Execute(Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
                         const std::chrono::seconds* waitPointer) {
  const std::chrono::seconds waitLength = waitPointer != nullptr ? *waitPointer : std::chrono::seconds::zero();
  errorText.clear();
  errorFlag = 0;
  output.clear();
  outputComplete = false;
  outputTooLong = false;
  timedOut = false;
  abandoned = false;
  exitStatus = 0;
  exitSignal.clear();
  if (channel != nullptr) ReleaseChannel();

  // The command could not be run: the flag and the text tell the caller, the
  // result and the log line carry the same code.
  auto fail = [this](const char* call, int code, const std::string& message) {
    errorText = FormatLine("%s error. code=%d, message=%s", call, code, message.c_str());
    errorFlag = 1;
    logger::LogError(errorText);
    return code;
  };
  if (session == nullptr) {
    return fail("libssh2_channel_open_session", LIBSSH2_ERROR_BAD_USE, "no session");
  }
  // Every loop below asks this at each turn: a sign of life, then whether the run
  // may go on (the deadline, the caller's stop).
  auto goOn = [this] {
    switch (Turn(bounds)) {
      case RunEnd::kAbandoned:
        abandoned = true;
        return false;
      case RunEnd::kTimedOut:
        timedOut = true;
        return false;
      case RunEnd::kGoOn:
        break;
    }
    return true;
  };
  // A run given up: nothing of it is kept, and its channel is not waited for.
  auto giveUp = [this] {
    output.clear();
    ReleaseChannel();
    LogTraceF("the run of \"%s\" was abandoned", commandText.c_str());
    return 0;
  };
  auto wait = [&] { WaitSocket(socket, session, waitLength, bounds); };

  // 1. The channel.
  LogTraceF("libssh2_channel_open_session call start.");
  std::int32_t waits = 0;
  channel = libssh2_channel_open_ex(session, "session", 7, kWindowSize, kPacketSize, nullptr, 0);
  while (channel == nullptr && libssh2_session_last_error(session, nullptr, nullptr, 0) == LIBSSH2_ERROR_EAGAIN &&
         waits < maxWaits && goOn()) {
    wait();
    ++waits;
    channel = libssh2_channel_open_ex(session, "session", 7, kWindowSize, kPacketSize, nullptr, 0);
  }
  if (abandoned) return giveUp();
  if (channel == nullptr) {
    return fail("libssh2_channel_open_session", LastErrno(session, LIBSSH2_ERROR_CHANNEL_FAILURE),
                SessionErrorText(session));
  }

  // 2. The exec request.
  LogTraceF("libssh2_channel_exec call start.");
  const unsigned int commandLength = static_cast<unsigned int>(std::strlen(commandText.c_str()));
  waits = 0;
  int result = libssh2_channel_process_startup(channel, "exec", 4, commandText.c_str(), commandLength);
  while (result == LIBSSH2_ERROR_EAGAIN && waits < maxWaits && goOn()) {
    wait();
    ++waits;
    result = libssh2_channel_process_startup(channel, "exec", 4, commandText.c_str(), commandLength);
  }
  if (abandoned) return giveUp();
  if (result != 0) {
    // Taken before the channel is freed, which may leave errors of its own.
    const int code = LastErrno(session, result);
    const std::string message = SessionErrorText(session);
    ReleaseChannel();
    return fail("libssh2_channel_exec", code, message);
  }

  // 3. Standard output, until its end, an error, maxWaits waits in a row in which
  // nothing arrived, or the deadline: a controller that streams a long reply in small
  // pieces keeps the read going as long as the pieces keep coming, up to the deadline.
  std::string received;
  if (maxWaits > 0) {
    char buffer[kReadChunk];
    std::int32_t idleWaits = 0;
    while (goOn()) {
      std::memset(buffer, 0, sizeof buffer);
      LogTraceF("libssh2_channel_read call start.");
      const ssize_t n = libssh2_channel_read_ex(channel, 0, buffer, sizeof buffer);
      if (n > 0) {
        const auto length = static_cast<std::size_t>(n);
        if (length > outputLimit - received.size()) {
          received.append(buffer, outputLimit - received.size());
          outputTooLong = true;
          break;
        }
        received.append(buffer, length);
        idleWaits = 0;
        continue;
      }
      if (n == 0) {
        outputComplete = libssh2_channel_eof(channel) != 0;
        break;
      }
      if (n != LIBSSH2_ERROR_EAGAIN) break;
      if (idleWaits >= maxWaits) break;
      wait();
      ++idleWaits;
    }
  }
  if (abandoned) return giveUp();
  if (outputTooLong) {
    errorText = FormatLine(
        "libssh2_channel_read error. code=%d, message=the reply is longer than %zu bytes; "
        "the read was stopped there",
        LIBSSH2_ERROR_OUT_OF_BOUNDARY, outputLimit);
    errorFlag = 1;
    logger::LogError(errorText);
  } else if (timedOut) {
    errorText = FormatLine(
        "libssh2_channel_read error. code=%d, message=the run reached its time limit after %zu bytes; "
        "the read was stopped there",
        LIBSSH2_ERROR_TIMEOUT, received.size());
    errorFlag = 1;
    logger::LogError(errorText);
  } else if (!outputComplete) {
    // The command ran, but its reply may lack its end: the flag and the text tell the
    // caller, which must not take the output for the whole reply.
    const int code = LastErrno(session, LIBSSH2_ERROR_TIMEOUT);
    errorText = FormatLine("libssh2_channel_read error. code=%d, message=no end of file after %zu bytes (%s)", code,
                           received.size(), SessionErrorText(session).c_str());
    errorFlag = 1;
    logger::LogError(errorText);
  }
  output = std::move(received);

  // 4. The close; the exit status is known only once it has completed.
  LogTraceF("libssh2_channel_close call start.");
  waits = 0;
  result = libssh2_channel_close(channel);
  while (result == LIBSSH2_ERROR_EAGAIN && waits < maxWaits && goOn()) {
    wait();
    ++waits;
    result = libssh2_channel_close(channel);
  }
  if (abandoned) return giveUp();
  if (result != 0) {
    LogTraceF("libssh2_channel_close Exit: %d", exitStatus);
    ReleaseChannel();
    return 0;
  }

  exitStatus = libssh2_channel_get_exit_status(channel);
  char* signal = nullptr;
  std::size_t signalLength = 0;
  libssh2_channel_get_exit_signal(channel, &signal, &signalLength, nullptr, nullptr, nullptr, nullptr);
  if (logger::IsOn(logger::Level::kDebug)) logger::LogDebug("recv data\n" + logger::Excerpt(output));
  if (signal != nullptr) {
    exitSignal.assign(signal, signalLength);
    // The server names the signal: written out as its other names are, so that none
    // of its bytes can start a log line of its own or move a terminal's cursor.
    LogErrorF("Got signal: %s", detail::PeerText(exitSignal).c_str());
    libssh2_free(session, signal);
  } else {
    LogTraceF("libssh2_channel_close Exit: %d", exitStatus);
  }
  ReleaseChannel();
  return 0;
}

}  // namespace ssh
