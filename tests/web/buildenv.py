# The environment that webtest reads, for a script run by hand on a build
# tree (a benchmark, a measurement, a picture): the party's command in it and
# the version its title shows. Call use() before importing webtest.
import os


def use(build):
    os.environ.setdefault("VORKANZ_PARTY_BIN", os.path.join(build, "vorkanz-party"))
    with open(os.path.join(build, "conio", "include", "conio_version.h")) as f:
        version = f.read().split('CONIO_VERSION_STRING "')[1].split('"')[0]
    os.environ.setdefault("VORKANZ_VERSION", version)
