"""The fuzz targets' view of an input: a stream of bytes that never runs dry."""


class Reader:
    """Hands out an input's bytes in order; past the end, every byte is 0, so that any
    input, however short, decodes to a whole program."""

    def __init__(self, data):
        self.data, self.position = data, 0

    def more(self):
        return self.position < len(self.data)

    def byte(self):
        if self.position >= len(self.data):
            return 0
        value = self.data[self.position]
        self.position += 1
        return value
