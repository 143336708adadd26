"""The places of each kind of page (play: one for each of the game's 8 players; watch: as many as
--max-watchers), the one owner of their count: taking one gives a ticket, and a ticket gives its
place back once, however often it is asked to."""


class Ticket:
    """One place taken: a page's, or its client's while it waits
    for the page to come back (resume.py), until given back."""

    __slots__ = ("places", "kind", "given_back")

    def __init__(self, places, kind):
        self.places = places
        self.kind = kind
        self.given_back = False

    def give_back(self):
        """The place is free again; once (again: nothing)."""
        if not self.given_back:
            self.given_back = True
            self.places._freed(self.kind)  # pylint: disable=protected-access


class Places:
    def __init__(self, limits):
        self.limits = dict(limits)           # kind -> places at most
        self.taken = dict.fromkeys(self.limits, 0)

    def take(self, kind):
        """A ticket for a place of this kind, or None if all are taken."""
        if self.taken[kind] >= self.limits[kind]:
            return None
        self.taken[kind] += 1
        return Ticket(self, kind)

    def _freed(self, kind):
        self.taken[kind] -= 1

    def words(self, kind):
        """How many are taken, for the log: "3 of 8"."""
        return f"{self.taken[kind]} of {self.limits[kind]}"
