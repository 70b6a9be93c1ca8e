// SPDX-License-Identifier: MIT
// What the real binary's transcript ends its lines with on a socket. A
// board that hands the caller's connection to the door gives it a TCP
// socket, and the terminal program at the far end needs CR LF (no terminal
// driver turns a LF into one on the way); a Unix socket, such as the
// journal's under systemd, keeps the plain LF lines of a log, as pipes and
// files do.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "support/board.h"
#include "support/spawned_run.h"

namespace paklist::testing {
namespace {

// Both ends of a connection: `near` for the run's standard output, `far`
// for the test to read.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    CloseNear();
    if (far >= 0) close(far);
  }
  void CloseNear() {
    if (near >= 0) close(near);
    near = -1;
  }
  // Everything that came through, once the near end is closed everywhere.
  std::string ReadToEnd() const {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t count = read(far, buffer, sizeof buffer);
      if (count <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }

  int near = -1;
  int far = -1;
};

// A TCP connection over the loopback of `family`; no ends when the host has
// no such loopback.
void ConnectTcp(Connection& connection, int family) {
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof *in6;
  }
  const int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    const int near = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (near >= 0 && connect(near, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      connection.near = near;
      connection.far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (near >= 0) {
      close(near);
    }
  }
  close(listener);
}

void ConnectUnix(Connection& connection) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  connection.near = ends[0];
  connection.far = ends[1];
}

std::string WithCrLf(const std::string& lines) {
  std::string bytes;
  for (const char c : lines) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

struct SocketCase {
  const char* name;
  std::function<void(Connection&)> connect;
  bool crlf;
  friend void PrintTo(const SocketCase& c, std::ostream* out) { *out << c.name; }
};

class TranscriptOnASocket : public ::testing::TestWithParam<SocketCase> {
 protected:
  static void WriteBoard(const Board& board) {
    board.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n" +
                         DirectoryLine("B.ZIP", "MARY JONES", '*') + "\r\n");
  }
};

TEST_P(TranscriptOnASocket, EndsLinesAsTheFarEndNeeds) {
  // The same run with its output in a pipe: the transcript as a log has it.
  Board piped;
  WriteBoard(piped);
  const ProgramRun reference = piped.Run();
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_NE(reference.out.find('\n'), std::string::npos);
  ASSERT_EQ(reference.out.find('\r'), std::string::npos);

  Connection connection;
  GetParam().connect(connection);
  if (connection.far < 0) GTEST_SKIP() << "this host has no " << GetParam().name << " loopback";
  Board board;
  WriteBoard(board);
  SpawnOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.out = connection.near;
  SpawnedRun run(Board::StandardArgs(), options);
  ASSERT_EQ(run.Wait(std::chrono::seconds(20)), 0) << run.Err();
  connection.CloseNear();

  // The run went through as the piped one did, its list and all.
  EXPECT_EQ(run.Err(),
            WithPid(DeliveryNotice(*ReadFile(piped.ListFile()), "JOHN SMITH"), run.pid()));
  EXPECT_EQ(connection.ReadToEnd(), GetParam().crlf ? WithCrLf(reference.out) : reference.out);
  EXPECT_EQ(ReadFile(board.ListFile()), ReadFile(piped.ListFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Families, TranscriptOnASocket,
    ::testing::Values(SocketCase{"Tcp4", [](Connection& c) { ConnectTcp(c, AF_INET); }, true},
                      SocketCase{"Tcp6", [](Connection& c) { ConnectTcp(c, AF_INET6); }, true},
                      SocketCase{"Unix", ConnectUnix, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist::testing
