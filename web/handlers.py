"""The web server's HTTP answers: what every answer does first (the Host check, the headers that
keep a page's address to itself), the page for a link with its secret, its static files, and the
same 404 for everything else, and a page's join code."""
import tornado.web
from tornado.log import app_log, gen_log

import joincode
from checks import host_ok

REFUSED_BODY = "No such page. The link is wrong, or from an earlier start of the server.\n"
WRONG_HOST_BODY = "This server answers only to the address in its links.\n"


class Checked(tornado.web.RequestHandler):
    """What every answer of this server does first: the Host check, the
    headers that keep a page's address (and so its secret) to itself, and
    log lines that never name a path."""

    def initialize(self, server, **kwargs):
        self.server = server
        self.refusal_body = None

    def set_default_headers(self):
        self.set_header("Referrer-Policy", "no-referrer")
        self.set_header("X-Content-Type-Options", "nosniff")
        self.set_header("X-Frame-Options", "DENY")
        self.set_header("Cache-Control", "no-store")

    def prepare(self):
        if not host_ok(self.request.headers.get("Host"), self.server.authority):
            self.server.log.info("a request was refused: its Host was not this server's")
            self.send_error(403)

    def no_such_page(self):
        """The one answer for a wrong secret or any other address: the same 404."""
        self.server.log.info("a request was refused: no page has that address")
        self.send_error(404)

    def write_error(self, status_code, **kwargs):
        self.set_header("Content-Type", "text/plain; charset=utf-8")
        if self.refusal_body is None:
            self.refusal_body = WRONG_HOST_BODY if status_code == 403 else REFUSED_BODY
        self.finish(self.refusal_body)

    def log_exception(self, typ, value, tb):
        """tornado's log of an error, without the address (and so the secret)."""
        summary = f"{self.request.method} /{self.request.path.split('/')[1][:8]}"
        if isinstance(value, tornado.web.HTTPError):
            if value.log_message:
                gen_log.warning("%d %s: " + value.log_message, value.status_code, summary, *value.args)
        else:
            app_log.error("Uncaught exception %s", summary, exc_info=(typ, value, tb))


class NotFound(Checked):
    def get(self, *args):
        self.no_such_page()

    head = post = get


class Static(Checked, tornado.web.StaticFileHandler):
    """The page's script and style and xterm.js: nothing of the game, no secret."""

    def initialize(self, server, path):  # pylint: disable=arguments-differ
        Checked.initialize(self, server)
        tornado.web.StaticFileHandler.initialize(self, path)

    def set_default_headers(self):
        Checked.set_default_headers(self)
        self.set_header("Cache-Control", "no-cache")


class Page(Checked):
    """The page itself, for a link with the right secret."""

    def get(self, kind, secret):
        if not self.server.secrets.ok(kind, secret):
            self.no_such_page()
            return
        self.set_header("Content-Type", "text/html; charset=utf-8")
        self.set_header("Content-Security-Policy", self.server.csp)
        self.finish(self.server.page_html)


class JoinCode(Checked):
    """A page's join code: its own link, under its own secret, as a QR code."""

    def get(self, kind, secret):
        if not self.server.secrets.ok(kind, secret):
            self.no_such_page()
            return
        try:
            image = joincode.svg(self.server.urls[kind])
        except ImportError:
            self.refusal_body = f"No join code here: {joincode.MISSING}.\n"
            self.send_error(503)
            return
        self.set_header("Content-Type", "image/svg+xml")
        self.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'")
        self.finish(image)
