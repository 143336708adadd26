"""The party's web server, started by "vorkanz-party web": a play link and a watch link, each with
a secret of its own, the page, and for each open page a client of the party.

Started by "vorkanz-party web", which has found the party's socket and an
interpreter with tornado, ptyprocess and pyte:
  python3 server.py SCRIPT SOCKET [--listen ADDR:PORT] [--host NAME]
                    [--cert FILE --key FILE] [--max-watchers N] [--redis URL | --redis-file FILE] [--qr]

Everything of the network is tornado's (HTTP, TLS, WebSocket) and every
pseudo-terminal ptyprocess's; what is ours is the checks in front of them
and the guards between them, one file each, and each state has one owner:
  command.py     the command lines of web and relay (one option table) and the links
  checks.py      Host, Origin, the secrets, the limits, the guard on what a page sends
  logs.py        the log and its redaction
  places.py      the places of each kind (owner: Places, which gives tickets)
  client.py      the party's clients on their pseudo-terminals (owner: Clients)
  resume.py      the resume tokens and the clients they hold (owner: Resume)
  watch.py       watch pages and the watchers' stream (owner: WatchStream)
  fanout.py      each watch page's share of the stream
  handlers.py    the HTTP answers
  joincode.py    a link as a QR code
  pagesocket.py  what every page's WebSocket shares
  play.py        play pages
  internals.py   the frameworks' private parts still needed, and why
  connections.py the connections counted against the cap, the limit of open files
  lifetime.py    the one server (Server) and what it serves from (Upstream: Party
                 here, relay.Relay for a relay): listening, tending, looking at the
                 upstream, finishing; the owners made
  redislink.py   Redis: the URL, the channels, their messages, the one subscription loop
  publish.py     with --redis, the watchers' stream to Redis (owner: Publisher)
  relay.py       the relay's upstream, and its entry point
"""
import os
import sys

try:
    import tornado.web  # noqa: F401  (the check that the packages are there)
    import ptyprocess  # noqa: F401
except ImportError as missing:
    sys.exit(f"vorkanz-party: the web server needs Python's tornado and ptyprocess (the Debian "
             f"packages python3-tornado and python3-ptyprocess): {missing}")

from checks import Secrets  # noqa: E402
from client import Clients  # noqa: E402
from command import PROG, Refusal, parse_args  # noqa: E402
from connections import raise_file_limit  # noqa: E402
from lifetime import PAGE_DIR, Party, Server  # noqa: E402
from logs import set_up_logging  # noqa: E402
from redislink import Channel  # noqa: E402

VENDOR_FILES = ("xterm.js", "xterm.css")   # copied from npm's @xterm/xterm by the build


def serve(argv, parse, upstream, what):
    """Runs a server: its command line parsed by parse, the page's files
    checked, its upstream made by upstream(args), its log set up and its
    signals taken before it prints anything; gives the exit status (a
    refusal's, as one line on standard error)."""
    try:
        args = parse(argv)
        for name in VENDOR_FILES:
            if not os.path.isfile(os.path.join(PAGE_DIR, name)):
                print(f"{PROG}: the page's terminal emulator ({name}) is missing beside {what}: "
                      "run scripts/deps web (npm ci in web/) and build again", file=sys.stderr)
                return 1
        files = raise_file_limit()
        source = upstream(args)
        secrets = Secrets()
        _, summaries = set_up_logging([*secrets.text.values(), *source.secret_words()], name=source.log_name)
        server = Server(args, source, secrets, summaries, files=files)
        server.stop_on_signals()       # before anything is printed: whatever comes after it is ours
        return server.run()
    except Refusal as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return e.status


def party(args):
    """The party on this machine; with --redis, published for relays."""
    channel = None if args.redis is None else Channel(args.redis)
    return Party(args.party, Clients(args.party, args.socket), channel, qr=args.qr)


def main(argv):
    return serve(argv, parse_args, party, "the web server")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
