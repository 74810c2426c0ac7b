#include "lowlevel/line_termios.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace vornhalt {

termios RawTerminal(const termios& found, bool keep_format) {
  termios t = found;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                       ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (!keep_format) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
  }
  t.c_cflag |= CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool SetTerminal(int fd, const termios& settings) {
  // A background process changing its terminal gets SIGTTOU, which would stop it;
  // with the signal blocked the change is simply made.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return rc == 0;
}

}  // namespace vornhalt
