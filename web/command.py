"""The command lines of the web server and the relay and their links: the options of "vorkanz-party
web" and "vorkanz-party relay" (one table, the shared ones declared once), checked and refused in
words, and the address a browser writes for this server."""
import argparse
import fcntl
import ipaddress
import os
import socket
import ssl
import struct
import sys

import joincode

PROG = "vorkanz-party"
DEFAULT_PORT = 8025          # 80x25
DEFAULT_WATCHERS = 1000
MAX_WATCHERS = 100000
USAGE = ("usage: vorkanz-party web [--listen ADDR:PORT] [--host NAME] [--cert FILE --key FILE] "
         "[--max-watchers N] [--redis URL | --redis-file FILE] [--qr]")
RELAY_USAGE = ("usage: vorkanz-party relay --redis URL | --redis-file FILE --channel-file FILE [--listen ADDR:PORT] "
               "[--host NAME] [--cert FILE --key FILE] [--max-watchers N]")
MAX_CHANNEL_FILE = 4096      # bytes read from --channel-file


class Refusal(Exception):
    """A refusal of the command: one line on standard error, exit 1 (2 for a
    wrong command line)."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


def refuse(message):
    raise Refusal(message)


def parse_listen(text):
    """ADDR:PORT, ADDR an IPv4 address or [IPv6], PORT 0 to 65535."""
    if text.startswith("["):
        host, sep, port = text[1:].partition("]:")
    else:
        host, sep, port = text.rpartition(":")
    try:
        if not sep or not (port.isascii() and port.isdigit()) or int(port) > 65535:
            raise ValueError
        addr = ipaddress.ip_address(host)
        if text.startswith("[") != (addr.version == 6):
            raise ValueError
    except ValueError:
        refuse(f'bad --listen "{text}": give ADDR:PORT, for example 0.0.0.0:{DEFAULT_PORT} or [::1]:{DEFAULT_PORT}')
    return str(addr), int(port)


def check_host_name(text):
    """NAME, or https://NAME[:PORT] for the public address of a reverse proxy with TLS."""
    name = text
    if name.startswith("https://"):
        name, _, port = name[len("https://"):].partition(":")
        if port and not (port.isascii() and port.isdigit() and 0 < int(port) <= 65535):
            name = ""
    ok = 0 < len(name) <= 253 and all(c.isascii() and (c.isalnum() or c in ".-") for c in name)
    if not ok:
        try:
            ok = ipaddress.ip_address(name.strip("[]")).version == 6 and name.startswith("[")
        except ValueError:
            ok = False
    if not ok:
        refuse(f'bad --host "{text}": give a host name or an address, for example party.example.org')
    return text


def parse_watchers(text):
    """A whole number of watch pages at a time, 1 to MAX_WATCHERS."""
    if not (text.isascii() and text.isdigit() and 1 <= int(text) <= MAX_WATCHERS):
        refuse(f'bad --max-watchers "{text}": give a whole number from 1 to {MAX_WATCHERS}')
    return int(text)


def tls_context(cert, key):
    if (cert is None) != (key is None):
        refuse("--cert and --key go together: give both or neither")
    if cert is None:
        return None
    for path in (cert, key):
        if not os.path.isfile(path) or not os.access(path, os.R_OK):
            refuse(f"cannot read {path}")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(cert, key)
    except ssl.SSLError as e:
        if "KEY_VALUES_MISMATCH" in str(e):
            refuse(f"the key {key} does not match the certificate {cert}")
        refuse(f"{cert} and {key} are not a certificate and its key in PEM form ({e.reason or e})")
    except OSError as e:
        refuse(f"cannot read the certificate or the key: {e.strerror or e}")
    return context


def first_line(path, most):
    """The first line of the file at path (- standard input), of at most
    most bytes, without its end and the blanks around it; refused in words
    if it cannot be read."""
    try:
        if path == "-":
            data = sys.stdin.buffer.readline(most)
        else:
            with open(path, "rb") as f:
                data = f.readline(most)
    except (OSError, AttributeError) as e:   # no standard input at all: sys.stdin is None
        refuse(f"cannot read {'standard input' if path == '-' else path}: {(e.strerror if isinstance(e, OSError) else None) or e}")
    return data.decode("utf-8", "replace").strip()


class Arguments(argparse.ArgumentParser):
    """A command's options, refused in its own words."""

    def __init__(self, usage, **kwargs):
        super().__init__(add_help=False, allow_abbrev=False, **kwargs)
        self.usage_line = usage

    def error(self, message):
        raise Refusal(f"{message}; {self.usage_line}", 2)


def options(prog, usage):
    """The options that "web" and "relay" share, declared once: where the
    server listens and what its links say, its certificate, its watchers,
    and Redis. Each command adds its own."""
    p = Arguments(usage, prog=f"{PROG} {prog}")
    p.add_argument("--listen", default=f"127.0.0.1:{DEFAULT_PORT}")
    p.add_argument("--host")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--max-watchers", default=str(DEFAULT_WATCHERS))
    p.add_argument("--redis")
    p.add_argument("--redis-file")
    return p


def parsed(p, argv, usage):
    args, rest = p.parse_known_args(argv)
    if rest:
        raise Refusal(f'unknown argument "{rest[0]}"; {usage}', 2)
    return args


def check_shared(args, redis_required):
    """The shared options checked, in the order a refusal names them."""
    args.address, args.port = parse_listen(args.listen)
    if args.host is not None:
        check_host_name(args.host)
    args.max_watchers = parse_watchers(args.max_watchers)
    args.tls = tls_context(args.cert, args.key)
    from redislink import Link   # pylint: disable=import-outside-toplevel  (it refuses in our words)
    args.redis = Link.given(args.redis, args.redis_file, required=redis_required)
    return args


def parse_args(argv):
    """PARTY SOCKET (from the script), then the options of "web"."""
    p = options("web", USAGE)
    p.add_argument("--qr", action="store_true")
    if len(argv) < 2:
        raise Refusal(USAGE, 2)
    args = parsed(p, argv[2:], USAGE)
    args.party, args.socket = argv[0], argv[1]
    check_shared(args, redis_required=False)
    if args.qr and not joincode.available():
        refuse(f"--qr: {joincode.MISSING}")
    return args


def parse_relay_args(argv):
    """The options of "relay": Redis, and the channel's name from a file,
    never from the command line, which every account's ps shows."""
    p = options("relay", RELAY_USAGE)
    p.add_argument("--channel", dest="channel_given")
    p.add_argument("--channel-file")
    args = parsed(p, argv, RELAY_USAGE)
    if args.channel_given is not None:
        raise Refusal("the channel's name on the command line shows in every account's ps: put it on the first "
                      "line of a file that only you can read and give --channel-file FILE (- reads standard input)", 2)
    if args.channel_file is None:
        raise Refusal("give --channel-file FILE, a file whose first line is the name from the host's \"relay:\" "
                      f"line (- reads standard input); {RELAY_USAGE}", 2)
    where = "standard input" if args.channel_file == "-" else args.channel_file
    from redislink import check_name   # pylint: disable=import-outside-toplevel
    args.channel = check_name(first_line(args.channel_file, MAX_CHANNEL_FILE), where)
    return check_shared(args, redis_required=True)


def machine_address():
    """This machine's first IPv4 address that is up and not loopback, for
    the links of a server that listens on every address."""
    siocgifflags, siocgifaddr, iff_up, iff_loopback = 0x8913, 0x8915, 0x1, 0x8
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _, name in socket.if_nameindex():
            packed = struct.pack("256s", name.encode()[:15])
            try:
                flags = struct.unpack("H", fcntl.ioctl(s.fileno(), siocgifflags, packed)[16:18])[0]
                if not flags & iff_up or flags & iff_loopback:
                    continue
                return socket.inet_ntoa(fcntl.ioctl(s.fileno(), siocgifaddr, packed)[20:24])
            except OSError:
                continue
    return socket.gethostname()


def authority(host, port, tls):
    """host:port as a browser writes it in Host and Origin: no default port."""
    return host if port == (443 if tls else 80) else f"{host}:{port}"


def clear_text_warning(address, tls, host):
    """The warning for a server that listens in the clear beyond loopback,
    or None: the secrets and the game travel in the clear, or, behind a
    reverse proxy with TLS, anyone who reaches the port goes around it."""
    if tls or ipaddress.ip_address(address).is_loopback:
        return None
    if host is not None and host.lower().startswith("https://"):
        return (f"listening in the clear beyond loopback on {address}: a reverse proxy in front should be the "
                "only way in, and whoever reaches this port past it reads the links' secrets and the game; "
                "listen on 127.0.0.1 (or [::1]) behind the proxy")
    return ("without --cert the links' secrets and the game travel in the clear; anyone on the network path "
            "can read them and take a place")
