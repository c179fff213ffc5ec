// A private POP3 server for the tests and benchmarks: Debian's dovecot,
// started as root on a free loopback port with a throwaway configuration (a
// passwd-file user database and a maildir in a temporary directory), and
// stopped again. Nothing of the system's own mail setup is used or touched.
//
// dovecot's login process refuses to run as root, so its services run as
// the package's "dovenull" and "dovecot" accounts, and the mail user has a
// uid of its own that owns the maildir.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class DovecotServer {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "wonder-land-7";
  static constexpr uid_t kMailUid = 40123;

  // Prepares a maildir with messages and starts the server; ready() or
  // skip_reason() tell how that went.
  explicit DovecotServer(int messages) {
    if (!usable()) return;
    char pattern[] = "/tmp/statorium-dovecot-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      reason_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);  // the mail user must reach its maildir
    for (const char* sub : {"/home/Maildir/cur", "/home/Maildir/new", "/home/Maildir/tmp", "/run", "/state"}) {
      std::filesystem::create_directories(dir_ + sub);
    }
    for (int i = 0; i < messages; ++i) add_message();
    own_home();
    std::ofstream(dir_ + "/passwd") << kUser << ":{PLAIN}" << kPassword << ":" << kMailUid << ":" << kMailUid
                                    << "::" << dir_ << "/home::\n";
    port_ = free_port();
    write_configuration();
    start();
  }

  ~DovecotServer() {
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  bool ready() const { return ready_; }
  // Why the server is not there: not root, not installed, did not start.
  const std::string& skip_reason() const { return reason_; }
  int port() const { return port_; }
  std::string maildir() const { return dir_ + "/home/Maildir"; }

  // Delivers one more message into the maildir's new/ folder.
  void add_message() {
    std::string name = dir_ + "/home/Maildir/new/" + std::to_string(1700000000 + serial_) + ".M" +
                       std::to_string(serial_) + "P1.statorium";
    std::ofstream(name) << "From: test@localhost\r\nSubject: message " << serial_ << "\r\n\r\nbody\r\n";
    ++serial_;
    own_home();
  }

  // The messages the maildir holds now, new and seen.
  int count_messages() const {
    int count = 0;
    for (const char* sub : {"/new", "/cur"}) {
      for (const auto& entry : std::filesystem::directory_iterator(maildir() + sub)) count += entry.is_regular_file();
    }
    return count;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static constexpr const char* kBinary = "/usr/sbin/dovecot";

  bool usable() {
    if (geteuid() != 0) reason_ = "dovecot must be started as root";
    else if (access(kBinary, X_OK) != 0) reason_ = "dovecot is not installed (Debian package dovecot-pop3d)";
    else if (access("/usr/lib/dovecot/pop3", X_OK) != 0) reason_ = "dovecot's POP3 server is not installed";
    else if (getpwnam("dovecot") == nullptr || getpwnam("dovenull") == nullptr) reason_ = "dovecot's accounts are missing";
    return reason_.empty();
  }

  void own_home() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ + "/home", ignored)) {
      // A file it cannot take over shows as dovecot's own error later.
      if (lchown(entry.path().c_str(), kMailUid, kMailUid) != 0) return;
    }
    if (lchown((dir_ + "/home").c_str(), kMailUid, kMailUid) != 0) return;
  }

  static int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
  }

  void write_configuration() const {
    std::ofstream(dir_ + "/dovecot.conf")
        << "base_dir = " << dir_ << "/run\n"
        << "state_dir = " << dir_ << "/state\n"
        << "log_path = " << dir_ << "/dovecot.log\n"
        << "protocols = pop3\n"
        << "listen = 127.0.0.1\n"
        << "ssl = no\n"
        << "disable_plaintext_auth = no\n"
        << "default_internal_user = dovecot\n"
        << "default_internal_group = dovecot\n"
        << "default_login_user = dovenull\n"
        << "first_valid_uid = 1\n"
        << "mail_location = maildir:~/Maildir\n"
        << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir_ << "/passwd\n}\n"
        << "userdb {\n  driver = passwd-file\n  args = " << dir_ << "/passwd\n}\n"
        << "service pop3-login {\n"
        << "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port_ << "\n  }\n"
        << "  inet_listener pop3s {\n    port = 0\n  }\n"
        << "}\n";
  }

  void start() {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed on time-out takes its server along
      int log = open((dir_ + "/stdout.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(log, 1);
      dup2(log, 2);
      std::string conf = dir_ + "/dovecot.conf";
      execl(kBinary, kBinary, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ready_ = pid_ > 0 && wait_for_greeting();
    if (!ready_) {
      reason_ = "dovecot did not start: " + file_text(dir_ + "/stdout.log") + file_text(dir_ + "/dovecot.log");
      stop();
    }
  }

  // True once the server greets on its port (within 15 s).
  bool wait_for_greeting() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      if (greets()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool greets() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p{fd, POLLIN, 0};
      char buffer[64] = {};
      ok = poll(&p, 1, 2000) > 0 && recv(fd, buffer, sizeof buffer - 1, 0) > 0 && std::string(buffer).starts_with("+OK");
    }
    close(fd);
    return ok;
  }

  static std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  std::string reason_;
  int port_ = 0;
  int serial_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};
