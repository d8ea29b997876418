# The everyday commands; everything else lives in scripts/.
#   make test                the whole suite under every tested CPython found (tested_pythons.txt)
#   make test PYTHON=3.12    under one (a version or a path to an interpreter)
#   make demo                the tour, under $(PYTHON) or the newest tested CPython found
#   make wheels              an sdist and one wheel per tested CPython found, into dist/
.PHONY: demo test wheels
export PYTHON
demo:
	@scripts/demo.sh
test:
	@scripts/test.sh
wheels:
	@scripts/wheels.sh
