# The everyday commands; everything else lives in scripts/.
#   make test                the whole suite under every tested CPython found (tested_pythons.txt)
#   make test PYTHON=3.12    under one (a version or a path to an interpreter)
#   make demo                the tour, under $(PYTHON), else the active environment's, else python3
#   make wheels              an sdist and one wheel per tested CPython found, into dist/
#   make docs                the documentation, into build-docs/html (Sphinx, warnings as errors)
.PHONY: demo docs test wheels
export PYTHON
demo:
	@scripts/demo.sh
docs:
	@scripts/docs.sh
test:
	@scripts/test.sh
wheels:
	@scripts/wheels.sh
