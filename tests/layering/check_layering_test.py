#!/usr/bin/env python3
"""Cases of the layering check on small trees made for each case."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402


def includes(root):
    return [p for path in check_layering.sources(root) for p in check_layering.check_file(root, path)]


def problems(files, check=includes):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return check(root)


class LayeringCases(unittest.TestCase):
    def test_allowed_directions(self):
        self.assertEqual(problems({
            "common/a.h": '#include "common/b.h"\n#include <vector>\n',
            "platform/include/platform/p.h": '#include "common/a.h"\n',
            "platform/linux/p_linux.cc": '#include <linux/rtnetlink.h>\n#include <sys/socket.h>\n'
                                         'int f() { return ::socket(0, 0, 0); }\n',
            "platform/tests/netns/p_test.cc": '#include <linux/rtnetlink.h>\n#include "tests/netns/lab.h"\n',
            "components/dhcp/server.cc": '#include "components/dhcp/lease.h"\n#include "platform/p.h"\n'
                                         '#include "common/a.h"\n// ::socket( in a comment\n',
            "components/dhcp/tests/server_test.cc": '#include <sys/socket.h>\n#include "tests/netns/lab.h"\n'
                                                    'int g() { return ::bind(0, nullptr, 0); }\n',
            "apps/desktop/native/core/state.cc": '#include "apps/desktop/native/commands/x.h"\n'
                                                 '#include "components/dhcp/server.h"\n',
            "apps/desktop/native/shell/window.cc": '#include "apps/desktop/native/context/c.h"\n'
                                                   '#include "apps/desktop/native/commands/x.h"\n'
                                                   '#include "common/a.h"\n',
            "apps/desktop/native/main.cc": '#include "apps/desktop/native/core/state.h"\n'
                                           '#include "apps/desktop/native/shell/window.h"\n'
                                           '#include "apps/desktop/native/context/c.h"\n',
            "components/scan/mdns.cc": 'auto s = UdpSocket::bind(o); auto t = std::bind(f); sock.send(x);\n',
            "tests/support/fake_backend.h": '#include "components/sharing/backend.h"\n#include "platform/p.h"\n'
                                            '#include "tests/support/fake_socket.h"\n#include <sys/socket.h>\n',
            "tests/support/fake_socket.h": '#include "platform/p.h"\n',
            "components/sharing/tests/share_test.cc": '#include "tests/support/fake_backend.h"\n',
            "components/dhcp/tests/server_fake_test.cc": '#include "tests/support/fake_socket.h"\n',
            "apps/desktop/native/core/tests/world.h": '#include "tests/support/fake_backend.h"\n',
        }), [])

    def test_each_wrong_direction_names_file_line_and_include(self):
        got = problems({
            "components/dhcp/server.cc": '#include "common/a.h"\n#include "components/failsafe/probe.h"\n',
            "components/scan/tests/scan_test.cc": '#include "components/dhcp/server.h"\n',
            "components/sharing/share.cc": '#include "apps/desktop/native/core/state.h"\n',
            "common/a.cc": '#include "platform/p.h"\n',
            "platform/linux/p.cc": '#include "components/dhcp/server.h"\n',
            "apps/desktop/native/context/c.cc": '#include "components/update/update_check.h"\n',
            "apps/desktop/native/commands/d.cc": '#include "apps/desktop/native/core/state.h"\n',
            "components/update/get.cc": '#include "platform/linux/udp_socket_linux.h"\n',
            "apps/desktop/native/shell/s.cc": '#include "components/webui/web_ui.h"\n#include "platform/p.h"\n',
            "apps/desktop/native/main.cc": '#include "components/dhcp/server.h"\n#include "platform/p.h"\n',
            "tests/support/fake_backend.h": '#include "components/sharing/backend.h"\n',
            "tests/support/fake_state.h": '#include "apps/desktop/native/core/state.h"\n#include "tests/netns/lab.h"\n',
            "components/failsafe/tests/check_test.cc": '#include "tests/support/fake_backend.h"\n',
        })
        self.assertEqual(len(got), 15, "\n".join(got))
        self.assertIn('components/failsafe/tests/check_test.cc:1: includes "tests/support/fake_backend.h", a fake '
                      'of components/sharing: the tests of components/failsafe take only fakes of its own and '
                      "the platform's seams", got)
        self.assertTrue(any(p.startswith('tests/support/fake_state.h:1:') for p in got))
        self.assertTrue(any(p.startswith('tests/support/fake_state.h:2:') for p in got))
        self.assertTrue(any(p.startswith('apps/desktop/native/commands/d.cc:1: includes '
                                         '"apps/desktop/native/core/state.h"') for p in got))
        self.assertIn('components/dhcp/server.cc:2: includes "components/failsafe/probe.h": components/dhcp '
                      'may include only components/dhcp/, platform/, common/', got)
        self.assertTrue(any(p.startswith('components/scan/tests/scan_test.cc:1:') for p in got))
        self.assertIn('apps/desktop/native/shell/s.cc:1: includes "components/webui/web_ui.h": app/shell may '
                      'include only apps/desktop/native/shell/, apps/desktop/native/commands/, '
                      'apps/desktop/native/context/, common/', got)
        self.assertTrue(any(p.startswith('apps/desktop/native/main.cc:2: includes "platform/p.h"') for p in got))
        self.assertTrue(any("the Linux side of the platform" in p for p in got))

    def test_kernel_headers_and_sockets_outside_the_platform(self):
        got = problems({
            "components/failsafe/route.cc": "#include <linux/if_addr.h>\n",
            "components/failsafe/tests/route_test.cc": "#include <linux/if_addr.h>\n",
            "components/webui/listen.cc": "#include <netinet/in.h>\nint f() {\n  return ::listen(3, 1);\n}\n",
            "components/webui/queue.cc": "int f(int fd, int* n) { return ::ioctl(fd, FIONREAD, n); }\n",
            "apps/desktop/native/shell/x.cc": "int s = ::socket(AF_INET, SOCK_DGRAM, 0);\n",
            "platform/include/platform/p.h": "#include <linux/rtnetlink.h>\n#include <sys/socket.h>\n"
                                             "inline int f() { return ::socket(0, 0, 0); }\n",
        })
        self.assertEqual(sorted(got), [
            "apps/desktop/native/shell/x.cc:1: calls ::socket(): sockets belong under platform/linux",
            "components/failsafe/route.cc:1: includes <linux/if_addr.h>: Linux kernel headers belong under "
            "platform/linux",
            "components/failsafe/tests/route_test.cc:1: includes <linux/if_addr.h>: Linux kernel headers belong "
            "under platform/linux",
            "components/webui/listen.cc:1: includes <netinet/in.h>: sockets belong under platform/linux",
            "components/webui/listen.cc:3: calls ::listen(): sockets belong under platform/linux",
            "components/webui/queue.cc:1: calls ::ioctl(): sockets belong under platform/linux",
            "platform/include/platform/p.h:1: includes <linux/rtnetlink.h>: Linux kernel headers belong under "
            "platform/linux",
            "platform/include/platform/p.h:2: includes <sys/socket.h>: sockets belong under platform/linux",
            "platform/include/platform/p.h:3: calls ::socket(): sockets belong under platform/linux",
        ])

    def test_test_files_that_no_cmakelists_names(self):
        got = problems({
            "CMakeLists.txt": "zantry_fuzzer(f SOURCES components/dhcp/tests/fuzz/f_test.cc)\n"
                              "add_executable(x ${PROJECT_SOURCE_DIR}/tests/app/app_test.cc)\n",
            "components/dhcp/CMakeLists.txt": "zantry_test(dhcp_tests\n  SOURCES tests/a_test.cc  # tests/c_test.cc\n"
                                              "  DEPS zantry_dhcp)\n",
            "components/dhcp/tests/a_test.cc": "",
            "components/dhcp/tests/b_test.cc": "",
            "components/dhcp/tests/c_test.cc": "",
            "components/dhcp/tests/fuzz/f_test.cc": "",
            "platform/CMakeLists.txt": "file(GLOB t CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)\n",
            "platform/tests/p_test.cc": "",
            "platform/tests/netns/n_test.cc": "",
            "tests/app/app_test.cc": "",
            "build/dev/CMakeCache.txt": "",
            "build/dev/x_test.cc": "",
            "out/CMakeCache.txt": "",
            "out/y_test.cc": "",
            "apps/desktop/web/node_modules/m/z_test.cc": "",
        }, check_layering.unlisted_tests)
        self.assertEqual(got, [
            "components/dhcp/tests/b_test.cc: no CMakeLists.txt names this test file, so it is never built",
            "components/dhcp/tests/c_test.cc: no CMakeLists.txt names this test file, so it is never built",
            "platform/tests/netns/n_test.cc: no CMakeLists.txt names this test file, so it is never built",
        ])

    def test_exit_status(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "common"))
            with open(os.path.join(root, "common", "a.cc"), "w") as f:
                f.write('#include "components/dhcp/x.h"\n')
            self.assertEqual(check_layering.main(["check", root]), 1)
            os.remove(os.path.join(root, "common", "a.cc"))
            self.assertEqual(check_layering.main(["check", root]), 0)


if __name__ == "__main__":
    unittest.main()
