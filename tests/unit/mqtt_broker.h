// A private MQTT broker for the tests and benchmarks: Debian's mosquitto,
// started on a free loopback port (or a socket) in its own temporary
// directory, without persistence, and stopped again by its process id. The
// command-line clients publish and read on it as another host would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/temp_dir.h"

class MqttBroker {
 public:
  static constexpr const char* kBinary = "/usr/sbin/mosquitto";
  static constexpr const char* kPublisher = "/usr/bin/mosquitto_pub";
  static constexpr const char* kReader = "/usr/bin/mosquitto_sub";
  static constexpr const char* kPasswd = "/usr/bin/mosquitto_passwd";

  // What is missing for a broker test, or "" when everything is there.
  static std::string missing() {
    for (const char* tool : {kBinary, kPublisher, kReader}) {
      if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed (Debian: mosquitto, mosquitto-clients)";
    }
    return "";
  }

  // on_socket: a local socket instead of the port; user and password: a
  // login that the broker demands; tls: the port speaks TLS only, with a
  // certificate for 127.0.0.1 from a certificate authority of its own
  // (ca_file()).
  explicit MqttBroker(bool on_socket = false, const std::string& user = "", const std::string& password = "",
                      bool tls = false)
      : on_socket_(on_socket), tls_(tls) {
    port_ = on_socket ? 0 : free_port();
    socket_ = dir_.path() + "/mqtt.sock";
    std::string conf = on_socket ? "listener 0 " + socket_ + "\n" : "listener " + std::to_string(port_) + " 127.0.0.1\n";
    if (user.empty()) {
      conf += "allow_anonymous true\n";
    } else {
      std::string file = dir_.path() + "/passwd";
      std::string command = std::string(kPasswd) + " -b -c " + file + " " + user + " " + password + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "mosquitto_passwd failed\n");
      conf += "allow_anonymous false\npassword_file " + file + "\n";
    }
    if (tls) conf += certificates();
    const passwd* me = getpwuid(geteuid());
    conf += "persistence false\nlog_dest stderr\nlog_type error\nuser " + std::string(me ? me->pw_name : "root") + "\n";
    conf_ = dir_.write("broker.conf", conf);
  }
  ~MqttBroker() { stop(); }
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts the broker; true once it takes connections (within 10 s).
  bool start() {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed on time-out takes its broker along
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      int errors = open((dir_.path() + "/broker.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errors >= 0) dup2(errors, 2);  // its own warnings (run as root) stay out of the test output
      execl(kBinary, kBinary, "-c", conf_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (reachable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  const std::string& socket_path() const { return socket_; }
  const TempDir& dir() const { return dir_; }
  std::string ca_file() const { return dir_.path() + "/ca.crt"; }

  // The plugin's settings for this broker, as configuration values.
  std::string host_value() const { return "'" + (on_socket_ ? socket_ : std::string("127.0.0.1")) + "'"; }

  // The clients' options that reach this broker.
  std::string address() const {
    std::string tls = tls_ ? " --cafile " + ca_file() : "";
    return (on_socket_ ? "--unix " + socket_ : "-h 127.0.0.1 -p " + std::to_string(port_)) + tls;
  }

  // Publishes with mosquitto_pub; extra holds its options ("-r", "-l", "-f F").
  bool publish(const std::string& topic, const std::string& extra, const std::string& login = "") const {
    std::string command = std::string(kPublisher) + " " + address() + " " + login + " -t '" + topic + "' " + extra;
    return std::system(command.c_str()) == 0;
  }

  // The first message on topic (retained ones included), within seconds;
  // "" when none came.
  std::string read_one(const std::string& topic, int seconds = 5) const {
    std::string command = std::string(kReader) + " " + address() + " -t '" + topic + "' -C 1 -W " +
                          std::to_string(seconds) + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  static int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
  }

  // Makes the authority and the broker's certificate with openssl; the
  // broker's settings for them.
  std::string certificates() const {
    std::string d = dir_.path();
    std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string commands =
        "cd " + d + " && openssl req -x509" + key + " -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca" +
        " && openssl req" + key + " -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
        " && printf 'subjectAltName=IP:127.0.0.1\n' > san.ext" +
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2" +
        " -extfile san.ext";
    if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "openssl failed\n");
    return "cafile " + d + "/ca.crt\ncertfile " + d + "/server.crt\nkeyfile " + d + "/server.key\n";
  }

  bool reachable() const {
    int fd = -1, rc = -1;
    if (on_socket_) {
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_.c_str());
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    close(fd);
    return rc == 0;
  }

  TempDir dir_;
  bool on_socket_;
  bool tls_;
  int port_ = 0;
  std::string socket_;
  std::string conf_;
  pid_t pid_ = -1;
};
