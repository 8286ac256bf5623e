# Reference spectra for the real FFT, in its layout: f[k] = Re X[k] (k = 0 .. N/2),
# f[N/2 + k] = -Im X[k] (k = 1 .. N/2 - 1), computed in double precision from the
# float32 input. Input: records of (int32 N, N float32). Output: N float64 per record.
import sys
import numpy as np

data = open(sys.argv[1], 'rb').read()
out = []
pos = 0
while pos < len(data):
    n = int(np.frombuffer(data, dtype='<i4', count=1, offset=pos)[0])
    pos += 4
    x = np.frombuffer(data, dtype='<f4', count=n, offset=pos).astype(np.float64)
    pos += 4 * n
    X = np.fft.fft(x)
    f = np.zeros(n)
    half = n // 2
    if n == 1:
        f[0] = X[0].real
    else:
        f[:half + 1] = X[:half + 1].real
        f[half + 1:] = -X[1:half].imag
    out.append(f)
open(sys.argv[2], 'wb').write(np.concatenate(out).astype('<f8').tobytes())
