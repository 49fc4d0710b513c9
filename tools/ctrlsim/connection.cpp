#include "tools/ctrlsim/connection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

namespace ctrlsim {

void SocketHandle::Shutdown() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

namespace {

constexpr std::size_t kLargestPiece = 32768;
constexpr auto kPauseBeforeCut = std::chrono::milliseconds(200);

void Log(const ServerContext& context, const std::string& text) {
  if (context.verbose) std::cerr << "ctrlsim: " << text << std::endl;
}

// Pauses for `duration`, or less when the server stops first.
void Pause(const ServerContext& context, std::chrono::steady_clock::duration duration) {
  context.stop->WaitFor(duration);
}

// Waits for the socket to become readable (data, its end, or the shutdown of a stop);
// false when the deadline passes first or the wait fails.
bool WaitReadable(int fd,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Reads and drops whatever comes until the client leaves, the server stops (its
// shutdown ends the data) or the deadline passes.
void Drain(int fd, std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  char buffer[4096];
  while (WaitReadable(fd, deadline)) {
    if (read(fd, buffer, sizeof buffer) <= 0) return;
  }
}

// True once the session has been closed, by either side or by an error.
bool SessionClosed(ssh_session session) { return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0; }

// Accepts TCP and never says a word: reads and drops whatever comes until the client
// leaves or the server stops.
void ServeSilently(int fd) { Drain(fd); }

// Ends the TCP connection without a word of SSH: sends FIN after whatever has been
// written, then reads and drops what the client still sends until it closes its side
// (at most two seconds). Closing at once, with unread data from the client, would send a
// reset, and the client's system could then drop bytes it has received but not yet read.
void HangUp(int fd) {
  shutdown(fd, SHUT_WR);
  Drain(fd, std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

// Sends the version line, reads the client's, and hangs up before any key exchange.
void DropDuringHandshake(int fd) {
  static const std::string kVersion = "SSH-2.0-ctrlsim\r\n";
  if (send(fd, kVersion.data(), kVersion.size(), MSG_NOSIGNAL) < 0) return;
  char c = 0;
  while (c != '\n' && WaitReadable(fd)) {
    if (read(fd, &c, 1) <= 0) return;
  }
  HangUp(fd);
}

class SshConnection {
 public:
  SshConnection(const ServerContext& context, ssh_session session) : context_(context), session_(session) {
    ssh_callbacks_init(&serverCallbacks_);
    serverCallbacks_.userdata = this;
    serverCallbacks_.auth_password_function = &SshConnection::OnPassword;
    serverCallbacks_.channel_open_request_session_function = &SshConnection::OnChannelOpen;
    ssh_callbacks_init(&channelCallbacks_);
    channelCallbacks_.userdata = this;
    channelCallbacks_.channel_exec_request_function = &SshConnection::OnExec;
  }

  // Returns true when the connection was cut on purpose (no SSH disconnect is sent then).
  bool Run() {
    ssh_set_server_callbacks(session_, &serverCallbacks_);
    if (ssh_handle_key_exchange(session_) != SSH_OK) {
      Log(context_, std::string("key exchange failed: ") + ssh_get_error(session_));
      return false;
    }
    const bool keyboardInteractive = !context_.store->Current()->keyboardInteractive.empty();
    ssh_set_auth_methods(session_, keyboardInteractive ? SSH_AUTH_METHOD_INTERACTIVE : SSH_AUTH_METHOD_PASSWORD);
    // Requests without a callback of their own (keyboard-interactive) come here.
    ssh_set_message_callback(session_, &SshConnection::OnMessage, this);
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, session_);
    bool cut = false;
    // No time-out: the poll returns as soon as the client sends something, and a stop
    // shuts the socket down, which ends the poll as well.
    while (!context_.stop->Requested() && !cut) {
      if (ssh_event_dopoll(event, -1) == SSH_ERROR) break;
      while (!pending_.empty() && !cut) {
        const Job job = pending_.front();
        pending_.pop_front();
        cut = RunJob(job);
      }
      if (SessionClosed(session_)) break;
    }
    ssh_event_remove_session(event, session_);
    ssh_event_free(event);
    return cut;
  }

 private:
  struct Job {
    ssh_channel channel;
    std::string command;
  };

  static int OnPassword(ssh_session, const char* user, const char* password, void* userdata) {
    auto* self = static_cast<SshConnection*>(userdata);
    const auto scenario = self->context_.store->Current();
    if (user == scenario->user && password == scenario->password) {
      self->authenticated_ = true;
      Log(self->context_, std::string("user ") + user + " logged in");
      return SSH_AUTH_SUCCESS;
    }
    Log(self->context_, std::string("login refused for user ") + user);
    return SSH_AUTH_DENIED;
  }

  // Keyboard-interactive: asks the scenario's rounds one after the other, then lets
  // the user in when the one answer given is the password. The answers are never
  // logged, only how many there were and whether the password was among them.
  static int OnMessage(ssh_session session, ssh_message message, void* userdata) {
    auto* self = static_cast<SshConnection*>(userdata);
    const auto scenario = self->context_.store->Current();
    if (ssh_message_type(message) != SSH_REQUEST_AUTH || ssh_message_subtype(message) != SSH_AUTH_METHOD_INTERACTIVE ||
        scenario->keyboardInteractive.empty()) {
      return 1;  // the default reply: refused
    }
    if (ssh_message_auth_kbdint_is_response(message) == 0) {
      self->round_ = 0;
      self->answers_.clear();
      const char* user = ssh_message_auth_user(message);
      self->kbdintUser_ = user != nullptr ? user : "";
    } else {
      const int count = ssh_userauth_kbdint_getnanswers(session);
      for (int i = 0; i < count; ++i) {
        const char* answer = ssh_userauth_kbdint_getanswer(session, static_cast<unsigned>(i));
        self->answers_.emplace_back(answer != nullptr ? answer : "");
      }
    }
    const auto& rounds = scenario->keyboardInteractive;
    if (self->round_ < rounds.size()) {
      const auto& prompts = rounds[self->round_++];
      std::vector<const char*> texts;
      std::vector<char> echo;
      for (const auto& prompt : prompts) {
        texts.push_back(prompt.text.c_str());
        echo.push_back(prompt.echo ? 1 : 0);
      }
      ssh_message_auth_interactive_request(message, "", "", static_cast<unsigned>(texts.size()), texts.data(),
                                           echo.data());
      return 0;
    }
    std::size_t passwords = 0;
    for (const auto& answer : self->answers_) passwords += answer == scenario->password ? 1 : 0;
    Log(self->context_, "keyboard-interactive: " + std::to_string(self->answers_.size()) + " answers, " +
                            std::to_string(passwords) + " of them the password");
    if (self->kbdintUser_ == scenario->user && self->answers_.size() == 1 && passwords == 1) {
      self->authenticated_ = true;
      Log(self->context_, "user " + self->kbdintUser_ + " logged in");
      ssh_message_auth_reply_success(message, 0);
      return 0;
    }
    Log(self->context_, "login refused for user " + self->kbdintUser_);
    return 1;
  }

  static ssh_channel OnChannelOpen(ssh_session session, void* userdata) {
    auto* self = static_cast<SshConnection*>(userdata);
    if (!self->authenticated_) return nullptr;
    ssh_channel channel = ssh_channel_new(session);
    if (channel == nullptr) return nullptr;
    ssh_set_channel_callbacks(channel, &self->channelCallbacks_);
    return channel;
  }

  static int OnExec(ssh_session, ssh_channel channel, const char* command, void* userdata) {
    auto* self = static_cast<SshConnection*>(userdata);
    self->pending_.push_back({channel, command});
    return SSH_OK;
  }

  // Sends the reply of one command; true when the connection has been cut.
  bool RunJob(const Job& job) {
    const auto scenario = context_.store->Current();
    const Reply reply = BuildReply(*scenario, job.command);
    const auto& behaviour = reply.behaviour;
    Log(context_, "exec \"" + job.command + "\": " + std::to_string(reply.output.size()) + " bytes");

    const std::size_t piece = std::min(behaviour.chunkSize ? behaviour.chunkSize : kLargestPiece, kLargestPiece);
    const std::size_t limit =
        behaviour.dropAfterBytes ? std::min(*behaviour.dropAfterBytes, reply.output.size()) : reply.output.size();
    std::size_t sent = 0;
    while (sent < limit && !context_.stop->Requested()) {
      const std::size_t n = std::min(piece, limit - sent);
      if (ssh_channel_write(job.channel, reply.output.data() + sent, static_cast<uint32_t>(n)) == SSH_ERROR) {
        Log(context_, std::string("write failed: ") + ssh_get_error(session_));
        if (!Connected()) return true;
        // The client closed the channel before the end of the output; the session goes on.
        ssh_channel_close(job.channel);
        ssh_channel_free(job.channel);
        return false;
      }
      sent += n;
      if (behaviour.chunkDelayMs > 0 && sent < limit) {
        ssh_blocking_flush(session_, -1);
        Pause(context_, std::chrono::milliseconds(behaviour.chunkDelayMs));
      }
    }
    if (behaviour.dropAfterBytes) {
      // Give the client time to read what has been sent: a client that meets the end of
      // the connection in the same read may report only the failure.
      ssh_blocking_flush(session_, -1);
      Pause(context_, kPauseBeforeCut);
      Log(context_, "cutting the connection after " + std::to_string(sent) + " bytes");
      HangUp(ssh_get_fd(session_));
      return true;
    }
    if (!reply.errorOutput.empty())
      ssh_channel_write_stderr(job.channel, reply.errorOutput.data(), static_cast<uint32_t>(reply.errorOutput.size()));
    if (behaviour.neverClose) {
      ssh_blocking_flush(session_, -1);
      Log(context_, "leaving the channel open");
      return false;
    }
    ssh_channel_send_eof(job.channel);
    if (!behaviour.exitSignal.empty()) {
      ssh_channel_request_send_exit_signal(job.channel, behaviour.exitSignal.c_str(), 0, "", "");
    } else {
      ssh_channel_request_send_exit_status(job.channel, behaviour.exitStatus);
    }
    ssh_channel_close(job.channel);
    // Freed for good once the client's close has arrived, or with the session.
    ssh_channel_free(job.channel);
    return false;
  }

  bool Connected() const { return ssh_is_connected(session_) && !SessionClosed(session_); }

  const ServerContext& context_;
  ssh_session session_;
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};
  bool authenticated_ = false;
  std::size_t round_ = 0;             // keyboard-interactive rounds asked so far
  std::vector<std::string> answers_;  // and the answers given to them
  std::string kbdintUser_;
  std::deque<Job> pending_;
};

}  // namespace

void ServeConnection(const ServerContext& context, SocketHandle& socket) {
  const auto fault = context.store->Current()->connectionFault;
  if (fault != ConnectionFault::kNone) {
    if (fault == ConnectionFault::kSilent) {
      Log(context, "connection accepted; staying silent");
      ServeSilently(socket.Fd());
    } else {
      Log(context, "connection accepted; dropping it during the handshake");
      DropDuringHandshake(socket.Fd());
    }
    socket.CloseWith([&] { close(socket.Fd()); });
    return;
  }

  // The session gets a descriptor of its own and closes it itself (at the latest in
  // ssh_free); ours stays open until CloseWith, so no number is closed twice or
  // reused while the main thread may still shut it down.
  ssh_session session = ssh_new();
  const int sessionFd = session == nullptr ? -1 : dup(socket.Fd());
  if (sessionFd < 0) {
    if (session != nullptr) ssh_free(session);
    socket.CloseWith([&] { close(socket.Fd()); });
    return;
  }
  int accepted;
  {
    std::lock_guard lock(*context.bindMutex);
    accepted = ssh_bind_accept_fd(context.bind, session, sessionFd);
  }
  // A hand-over that failed before the session took the descriptor leaves it to us.
  if (accepted != SSH_OK && ssh_get_fd(session) != sessionFd) close(sessionFd);
  bool cut = false;
  if (accepted != SSH_OK) {
    std::cerr << "ctrlsim: cannot take the connection: " << ssh_get_error(context.bind) << std::endl;
  } else {
    SshConnection connection(context, session);
    cut = connection.Run();
    if (!cut && !SessionClosed(session)) ssh_disconnect(session);
  }
  socket.CloseWith([&] {
    ssh_free(session);
    close(socket.Fd());
  });
  Log(context, "connection ended");
}

}  // namespace ctrlsim
