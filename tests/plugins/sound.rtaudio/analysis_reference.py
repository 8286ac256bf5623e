# Float32 golden values of the sound analysis, formed operation by operation as the analysis
# does (sequential sums, single-precision products and roots, the spectrum's logarithm in
# double precision).
#   stages: in  gain f32, F 512 f32 (a spectrum in the FFT's layout)
#           out mag 256, vu 1, spectrum 512, capture octaves 8, host octaves 8   (f32)
#   block:  in  gain f32, 512 interleaved stereo int16 frames
#           out wave_l 512, wave_r 512, spectrum 512, vu 1, capture octaves 8      (f32)
#   host:   in  g f32, count i32, count f32 samples
#           out wave 512, spectrum 512, vu 1, host octaves 8                       (f32)
#   listener_host:    in  amp f32, multiplier f32, count i32, count f32 samples
#                     out wave 512, spectrum 512, vu 1, octaves 8 (scale 0.4 * amp * multiplier)
#   listener_capture: in  amp f32, multiplier f32, 512 interleaved stereo int16 frames
#                     out wave 512, spectrum 512, vu 1, octaves 8 (scale multiplier * amp)
import sys
import numpy as np

f32 = np.float32
BANDS = [(10, 50), (50, 100), (100, 150), (150, 200), (200, 250), (250, 300), (300, 350), (350, 400)]


def seqsum(v):
    return np.cumsum(np.asarray(v, dtype=f32), dtype=f32)[-1]


def layout(x):
    X = np.fft.fft(np.asarray(x, dtype=np.float64))
    f = np.zeros(512)
    f[:257] = X[:257].real
    f[257:] = -X[1:256].imag
    return f.astype(f32)


def stages(F, scale):
    re = F[:256]
    im = F[256:512]
    mag = np.sqrt(re * re + im * im) * f32(scale)
    vu = seqsum(mag)
    i = np.arange(512)
    freq = i.astype(f32) * f32(86.1328125) + f32(10.0)
    spec = (3.0 * mag[i // 2].astype(np.float64) * np.log(freq.astype(np.float64))).astype(f32)
    octc = np.array([f32(0.02) * seqsum(spec[lo:hi]) for lo, hi in BANDS], dtype=f32)
    octh = np.array([f32(0.02) * seqsum(spec[(np.arange(lo, hi) + 1) // 2]) for lo, hi in BANDS], dtype=f32)
    return mag.astype(f32), np.array([vu], dtype=f32), spec, octc, octh


data = open(sys.argv[1], 'rb').read()
mode = sys.argv[3]
if mode == 'stages':
    gain = np.frombuffer(data, dtype='<f4', count=1)[0]
    F = np.frombuffer(data, dtype='<f4', count=512, offset=4)
    mag, vu, spec, octc, octh = stages(F, gain * f32(0.00390625))
    out = [mag, vu, spec, octc, octh]
elif mode == 'block':
    gain = np.frombuffer(data, dtype='<f4', count=1)[0]
    s = np.frombuffer(data, dtype='<i2', count=1024, offset=4).reshape(512, 2)
    c = f32(1.0) / f32(32767.0)
    xl = s[:, 0].astype(f32) * c
    wave_l = gain * xl
    wave_r = (c * gain) * s[:, 1].astype(f32)
    mag, vu, spec, octc, octh = stages(layout(xl), gain * f32(0.00390625))
    out = [wave_l, wave_r, spec, vu, octc]
elif mode == 'host':
    g = np.frombuffer(data, dtype='<f4', count=1)[0]
    n = int(np.frombuffer(data, dtype='<i4', count=1, offset=4)[0])
    x = np.zeros(512, dtype=f32)
    x[:min(n, 512)] = np.frombuffer(data, dtype='<f4', count=n, offset=8)[:512]
    wave = g * x
    mag, vu, spec, octc, octh = stages(layout(x), g * f32(0.00390625))
    out = [wave, spec, vu, octh]
elif mode == 'listener_host':
    amp, mult = np.frombuffer(data, dtype='<f4', count=2)
    g = f32(0.4) * amp * mult
    n = int(np.frombuffer(data, dtype='<i4', count=1, offset=8)[0])
    x = np.zeros(512, dtype=f32)
    x[:min(n, 512)] = np.frombuffer(data, dtype='<f4', count=n, offset=12)[:512]
    mag, vu, spec, octc, octh = stages(layout(x), g * f32(0.00390625))
    out = [g * x, spec, vu, octh]
elif mode == 'listener_capture':
    amp, mult = np.frombuffer(data, dtype='<f4', count=2)
    gain = mult * amp
    s = np.frombuffer(data, dtype='<i2', count=1024, offset=8).reshape(512, 2)
    xl = s[:, 0].astype(f32) * (f32(1.0) / f32(32767.0))
    mag, vu, spec, octc, octh = stages(layout(xl), gain * f32(0.00390625))
    out = [gain * xl, spec, vu, octc]
else:
    sys.exit(2)
open(sys.argv[2], 'wb').write(np.concatenate([np.asarray(o, dtype='<f4') for o in out]).tobytes())
