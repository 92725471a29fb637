"""NMEA 0183 sentences for the tests' own small logs."""


def sentence(body: str) -> str:
    """$BODY*HH with its checksum (the exclusive or of the body's bytes) and CR LF."""
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return f"${body}*{checksum:02X}\r\n"
