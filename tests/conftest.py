# The profile of generated cases and sizes is loaded before any test module is imported.
import profiles  # noqa: F401
