# The page's chart of the players' keys is the game's own: the same keys, in
# the same words, as the chart the game draws at the foot of its title.
import re
import unittest

from webtest import PartyTest, on_title

ACTIONS = ["left", "right", "rotate", "down"]


def title_chart(rows):
    """Each player's four keys from the title's last two rows: "plr N:" and
    the keys after it, one word each (the space bar is "space")."""
    text = rows[22] + " " + rows[23]
    found = re.findall(r"plr (\d):(.*?)(?=plr \d:|$)", text)
    return {int(player): keys.split() for player, keys in found}


class KeyChart(PartyTest):
    def test_the_pages_chart_is_the_titles(self):
        self.host()
        web = self.web()
        page = self.browser(web.urls["watch"])
        self.wait_rows(page, on_title)
        chart = page.js("""
            const t = document.getElementById('keys');
            return {head: [...t.tHead.rows[0].cells].map(c => c.textContent),
                    rows: [...t.tBodies[0].rows].map(r => [...r.cells].map(c => c.textContent))};""")
        self.assertEqual(chart["head"], ["Player", "1", "2", "3", "4", "5", "6", "7", "8"])
        self.assertEqual([row[0] for row in chart["rows"]], ACTIONS)
        title = title_chart(page.rows())
        self.assertEqual(sorted(title), list(range(1, 9)), page.rows()[22:24])
        page_keys = {p: [row[p] for row in chart["rows"]] for p in range(1, 9)}
        self.assertEqual(page_keys, title)
        # What the page holds is made at the build, into the page itself: no script draws it.
        self.assertEqual(page.js("return document.querySelectorAll('script:not([src])').length"), 0)


if __name__ == "__main__":
    unittest.main()
