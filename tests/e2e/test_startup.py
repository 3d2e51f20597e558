"""A client built with a start address that is not an absolute URL fails at start."""

import time

from harness import DEFAULT_TIMEOUT, ClientTestCase, binary


class BadStartAddressTest(ClientTestCase):
    def test_invalid_app_url_fails_before_any_window(self):
        exe = binary("QUILLMARK_BAD_APP_URL_BINARY")
        client = self.start_client(exe=exe, args=())
        windows_seen = set()
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while client.alive() and time.monotonic() < deadline:
            windows_seen.update(self.x.visible_windows())
            time.sleep(0.05)
        ended = client.wait_exit(timeout=1)
        self.assertNotEqual(ended.status, 0)
        self.assertIn("APP_URL must be a valid URL: ", ended.stderr)
        self.assertEqual(windows_seen, set(), "a window was shown")
        self.assertEqual(self.x.visible_windows(), [])
        self.assertEqual(self.dirs.handoffs(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
