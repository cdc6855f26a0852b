"""Headers: the cards of an HDU in order, and a mapping over them with
keys and values as astropy.io.fits shows them."""
import collections.abc
import re

from ._errors import Error

__all__ = ["Card", "Header"]

# Value types of the model's cards (oi_value_type).
_NONE, _UNDEFINED, _STRING, _LOGICAL, _INTEGER, _FLOAT, _COMPLEX, _INVALID = \
    range(8)

# Keywords whose cards hold text rather than a value.
COMMENTARY = ("COMMENT", "HISTORY", "")

_COMPLEX_RE = re.compile(r"^\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\)$")


def _number(text):
    return float(text.replace("D", "E").replace("d", "e"))


def _typed(kind, text, image):
    """A card's value as Python has it: str, bool, int, float, complex;
    None for a keyword without a value; the text after column 8 for a
    commentary card."""
    if kind == _NONE:
        return image[8:].rstrip()
    if kind == _STRING or kind == _INVALID:
        return text
    if kind == _LOGICAL:
        return text == "T"
    if kind == _INTEGER:
        return int(text)
    if kind == _FLOAT:
        return _number(text)
    if kind == _COMPLEX:
        m = _COMPLEX_RE.match(text)
        if m:
            return complex(_number(m.group(1)), _number(m.group(2)))
        return text
    return None


class Card(collections.namedtuple("Card", "keyword value comment image")):
    """One card of a header: keyword (for HIERARCH cards the name after
    "HIERARCH "), value (typed; None when the keyword has none), comment,
    and image, the 80 characters as written (a multiple of 80 for a long
    string continued on CONTINUE cards, which make one card here, as in
    astropy)."""
    __slots__ = ()


def _cards(raw):
    """Cards from the model's (keyword, type, text, comment, image) tuples,
    long strings joined with the CONTINUE cards that carry their rest."""
    cards = []
    i, n = 0, len(raw)
    while i < n:
        keyword, kind, text, comment, image = raw[i]
        i += 1
        if kind == _STRING:
            comments = [comment] if comment else []
            images = [image]
            while text.endswith("&") and i < n and raw[i][0] == "CONTINUE" \
                    and raw[i][1] == _STRING:
                text = text[:-1] + raw[i][2]
                if raw[i][3]:
                    comments.append(raw[i][3])
                images.append(raw[i][4])
                i += 1
            if len(images) > 1:
                # Blanks at the end of the whole value are padding, as in
                # a value on one card.
                text = text.rstrip(" ")
            cards.append(Card(keyword, text, " ".join(comments), "".join(images)))
            continue
        if kind == _NONE:
            comment = ""   # a commentary card's text is its value
        cards.append(Card(keyword, _typed(kind, text, image), comment, image))
    return cards


def _key(key):
    """A keyword as the model stores it: standard names in upper case; a
    HIERARCH name without its "HIERARCH "."""
    if not isinstance(key, str):
        raise Error.TypeError("a keyword is a str, not %s" % type(key).__name__)
    if key[:9].upper() == "HIERARCH ":
        return key[9:].strip()
    if len(key) <= 8 and " " not in key:
        return key.upper()
    return key


def _lookup(key):
    """A keyword as looked up: in any letter case, as astropy has it."""
    return _key(key).upper()


class Header(collections.abc.Mapping):
    """The header of one HDU: a read-only mapping from keyword to value
    (the first card of that keyword; COMMENT, HISTORY and blank keywords
    give the list of their texts), keys in the order of the cards.

    ``cards`` lists every card in order (Card: keyword, value, comment,
    image), ``images`` the raw 80-character cards.  Keys are looked up as
    astropy does: standard keywords in any letter case, HIERARCH keywords
    with or without "HIERARCH ".

    Headers of a file opened for editing are changed with ``set``,
    ``remove``, ``add_comment`` and ``add_history`` (or ``header[key] =
    value`` and ``del header[key]``); the keywords that describe the
    data's layout (BITPIX, NAXISn, TFORMn, ...) follow the columns and
    cannot be set.
    """

    __slots__ = ("_hdu", "_cards", "_first", "_keys", "_edits")

    def __init__(self, hdu):
        self._hdu = hdu
        self._cards = None
        self._first = None     # keyword in upper case -> first card
        self._keys = None      # keywords as written, first cards, in order
        self._edits = -1

    def _load(self):
        # Any edit of the file may have changed the cards (through another
        # Header of the same HDU too): they are read again after one.
        edits = self._hdu.edits
        if self._cards is None or edits != self._edits:
            cards = _cards(self._hdu.cards())
            first, keys = {}, []
            for i, c in enumerate(cards):
                k = c.keyword.upper()
                if k not in first:
                    first[k] = i
                    keys.append(c.keyword)
            self._cards, self._first, self._keys = cards, first, keys
            self._edits = edits
        return self._cards

    def _changed(self):
        self._cards = self._first = self._keys = None

    @property
    def cards(self):
        """Every card in order, as Card(keyword, value, comment, image)."""
        return list(self._load())

    @property
    def images(self):
        """Every card as the 80 characters written in the file, END
        excluded (CONTINUE cards separately)."""
        return [c[4] for c in self._hdu.cards()]

    def __getitem__(self, key):
        self._load()
        k = _lookup(key)
        if k in COMMENTARY:
            texts = [c.value for c in self._cards if c.keyword == k]
            if not texts:
                raise Error.KeyError("the header has no %s card" % k)
            return texts
        i = self._first.get(k)
        if i is None:
            raise Error.KeyError("the header has no keyword %s" % k)
        return self._cards[i].value

    def __iter__(self):
        self._load()
        return iter(self._keys)

    def __len__(self):
        self._load()
        return len(self._keys)

    def __contains__(self, key):
        try:
            k = _lookup(key)
        except TypeError:
            return False
        self._load()
        return k in self._first

    def comment(self, key):
        """The comment of the first card of key."""
        self._load()
        k = _lookup(key)
        i = self._first.get(k)
        if i is None:
            raise Error.KeyError("the header has no keyword %s" % k)
        return self._cards[i].comment

    def __repr__(self):
        return "\n".join(c.image[i:i + 80].rstrip() for c in self._load()
                         for i in range(0, len(c.image), 80))

    # ---- Editing (files opened with mode="r+", or made with new()) ----

    def set(self, key, value, comment=None):
        """Sets the value (and, when given, the comment) of the first card
        of key, or appends a card; CONTINUE cards after that card (a long
        string) go with its old value.  value is a bool, int, float or str;
        one that a card cannot hold whole raises Error (a ValueError), and
        a NUL in key, value or comment, which would cut the text short,
        raises ValueError."""
        try:
            self._hdu.set_key(_key(key), value, comment)
        finally:
            self._changed()

    def __setitem__(self, key, value):
        if isinstance(value, tuple) and len(value) == 2:
            self.set(key, value[0], value[1])
        else:
            self.set(key, value)

    def remove(self, key):
        """Removes every card of key, with the CONTINUE cards after each;
        KeyError when there is none."""
        try:
            self._hdu.remove_key(_key(key))
        finally:
            self._changed()

    def __delitem__(self, key):
        self.remove(key)

    def add_comment(self, text):
        """Appends a COMMENT card: text of up to 72 printable ASCII
        characters (ValueError for more, TypeError for what is no str)."""
        self._append("COMMENT", text, "Header.add_comment")

    def add_history(self, text):
        """Appends a HISTORY card: text of up to 72 printable ASCII
        characters (ValueError for more, TypeError for what is no str)."""
        self._append("HISTORY", text, "Header.add_history")

    def _append(self, keyword, text, call):
        if not isinstance(text, str):
            raise Error.TypeError("%s: the text is a str, not %s"
                                  % (call, type(text).__name__))
        if len(text) > 72:
            raise Error.ValueError("%s: the text is %d characters long; a card "
                                   "holds 72" % (call, len(text)))
        try:
            self._hdu.append_card("%-8s%s" % (keyword, text), call)
        finally:
            self._changed()
