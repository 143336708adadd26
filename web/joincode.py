"""The join codes: a page's own link as a QR code (Debian's python3-qrcode), an SVG for the page
to show and text of half blocks for the terminal."""
import io

MISSING = "the join code needs Python's qrcode (the Debian package python3-qrcode)"


def _code(url):
    import qrcode      # only where a code is asked for: the server runs without it
    code = qrcode.QRCode(border=4, error_correction=qrcode.constants.ERROR_CORRECT_M)
    code.add_data(url)
    code.make(fit=True)
    return code


def available():
    try:
        import qrcode  # noqa: F401  pylint: disable=unused-import,import-outside-toplevel
    except ImportError:
        return False
    return True


def svg(url):
    """The link's code as an SVG document, dark on white, its quiet zone included."""
    import qrcode.image.svg  # pylint: disable=import-outside-toplevel
    out = io.BytesIO()
    _code(url).make_image(image_factory=qrcode.image.svg.SvgPathFillImage).save(out)
    return out.getvalue()


def terminal(url):
    """The link's code in half blocks, two rows of modules a line, light
    where the code is light: for a terminal's dark background."""
    out = io.StringIO()
    _code(url).print_ascii(out=out, tty=False, invert=True)
    return out.getvalue()
