/*
 * write_example.c -- how a C program builds an OIFITS dataset in memory and
 * writes it to a file with oiexchange.
 *
 *   usage: write_example OUT.fits
 *
 * The dataset is a small but realistic observation: a four-telescope
 * array, one instrument with eight spectral channels in the H band, three
 * targets, and for the first target the squared visibilities and
 * visibilities of all six baselines and the closure phases of all four
 * triangles.  One squared-visibility error is negative on purpose, so
 * that `oix check` on the file has something to report.
 *
 * Build it against an installed library with
 *   cc -std=c99 write_example.c $(pkg-config --cflags --libs oiexchange)
 *
 * The rules this program follows, which every caller follows:
 *
 *  - An oi_fits owns everything reachable from it.  Every record in its
 *    lists, and every array that a record points to, must be a block from
 *    malloc, because free_oi_fits hands each of them to free().
 *  - Each list count (numArray, numWavelength, numVis, ...) must equal the
 *    length of its list; the summary prints the counts, the writer walks
 *    the lists.
 *  - Every per-channel array of a data table has exactly the table's nwave
 *    entries, and nwave must equal the channel count of the OI_WAVELENGTH
 *    table that the data table names by INSNAME.
 *  - Data tables refer to other tables by value: a row's target_id names a
 *    row of the OI_TARGET table, the table's arrname an OI_ARRAY table,
 *    each sta_index an element of that array, insname an OI_WAVELENGTH
 *    table.  On disk TARGET_ID and STA_INDEX are 16-bit integers.
 *  - The library reports failures through a CFITSIO status that starts at 0
 *    and stays at the first error code; it also prints its own error
 *    report on standard error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oifile.h> /* the dataset; includes exchange.h, the table records */

#define NUM_STATIONS 4
#define NUM_CHANNELS 8
#define NUM_BASELINES 6 /* pairs of 4 stations */
#define NUM_TRIANGLES 4 /* triples of 4 stations */

/* Angular diameter of the first target, in radians (about 3 mas). */
#define DIAMETER_RAD 1.45e-8

/* Every block the dataset will own comes from here.  A real program would
   release what it built so far and report the failure; for an example,
   stopping is enough. */
static void *xmalloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (!p) {
    fprintf(stderr, "write_example: out of memory\n");
    exit(EXIT_FAILURE);
  }
  return p;
}

/* Text fields are fixed character arrays; snprintf never overruns them and
   always terminates them (a longer text is cut). */
#define SET_TEXT(field, text) snprintf((field), sizeof(field), "%s", (text))

/* ---- OI_TARGET: what was observed ---- */

static void fill_targets(oi_target *pTargets) {
  static const struct {
    const char *name;
    double ra, dec; /* J2000, degrees */
    const char *spectyp;
  } stars[] = {
      {"alf Ori", 88.792939, 7.407064, "M1-M2Ia-Iab"},
      {"alf Lyr", 279.234735, 38.783689, "A0Va"},
      {"alf Aql", 297.695827, 8.868321, "A7Vn"},
  };
  const int n = (int)(sizeof stars / sizeof stars[0]);

  pTargets->revision = 1; /* the writer always writes revision 1 */
  pTargets->ntarget = n;
  pTargets->targ = xmalloc(n * sizeof(target));
  memset(pTargets->targ, 0, n * sizeof(target));
  for (int i = 0; i < n; ++i) {
    target *t = &pTargets->targ[i];
    t->target_id = i + 1; /* the number data rows use to name it */
    SET_TEXT(t->target, stars[i].name);
    t->raep0 = stars[i].ra;
    t->decep0 = stars[i].dec;
    t->equinox = 2000.0f;
    t->ra_err = t->dec_err = 1e-6;
    t->sysvel = 0.0;
    SET_TEXT(t->veltyp, "LSR");
    SET_TEXT(t->veldef, "OPTICAL");
    t->pmra = t->pmdec = 0.0;
    t->pmra_err = t->pmdec_err = 0.0;
    t->parallax = t->para_err = 0.0f;
    SET_TEXT(t->spectyp, stars[i].spectyp);
  }
}

/* ---- OI_ARRAY: where the telescopes stood ---- */

/* Station positions relative to the array centre, metres (east, north,
   up).  Data rows name stations by sta_index, not by position. */
static const double kStationXyz[NUM_STATIONS][3] = {
    {-14.642, -55.812, 0.0},
    {0.739, -75.899, 0.0},
    {-5.691, -65.735, 0.0},
    {-34.244, -104.196, 0.0},
};

static oi_array *make_array(void) {
  static const char *const telescopes[NUM_STATIONS] = {"AT1", "AT2", "AT3",
                                                       "AT4"};
  static const char *const stations[NUM_STATIONS] = {"A0", "B2", "C1", "D0"};

  oi_array *pArray = xmalloc(sizeof *pArray);
  memset(pArray, 0, sizeof *pArray);
  pArray->revision = 1;
  SET_TEXT(pArray->arrname, "VLTI"); /* data tables refer to this name */
  SET_TEXT(pArray->frame, "GEOCENTRIC");
  pArray->arrayx = 1942014.1; /* array centre, geocentric, metres */
  pArray->arrayy = -5455311.0;
  pArray->arrayz = -2654530.3;
  pArray->nelement = NUM_STATIONS;
  pArray->elem = xmalloc(NUM_STATIONS * sizeof(element));
  memset(pArray->elem, 0, NUM_STATIONS * sizeof(element));
  for (int i = 0; i < NUM_STATIONS; ++i) {
    element *e = &pArray->elem[i];
    SET_TEXT(e->tel_name, telescopes[i]);
    SET_TEXT(e->sta_name, stations[i]);
    e->sta_index = i + 1;
    e->diameter = 1.8f;
    memcpy(e->staxyz, kStationXyz[i], sizeof e->staxyz);
  }
  return pArray;
}

/* ---- OI_WAVELENGTH: the spectral channels of the instrument ---- */

static oi_wavelength *make_wavelength(void) {
  oi_wavelength *pWave = xmalloc(sizeof *pWave);
  memset(pWave, 0, sizeof *pWave);
  pWave->revision = 1;
  SET_TEXT(pWave->insname, "SPECTRO_H8"); /* data tables refer to this name */
  pWave->nwave = NUM_CHANNELS;            /* one table row per channel */
  pWave->eff_wave = xmalloc(NUM_CHANNELS * sizeof(float));
  pWave->eff_band = xmalloc(NUM_CHANNELS * sizeof(float));
  for (int j = 0; j < NUM_CHANNELS; ++j) {
    pWave->eff_wave[j] = 1.50e-6f + 0.04e-6f * j; /* metres, ascending */
    pWave->eff_band[j] = 0.04e-6f;
  }
  return pWave;
}

/* ---- A simple source model for plausible values ---- */

/* The stations of each baseline and triangle, as sta_index values. */
static const int kBaselines[NUM_BASELINES][2] = {{1, 2}, {1, 3}, {1, 4},
                                                 {2, 3}, {2, 4}, {3, 4}};
static const int kTriangles[NUM_TRIANGLES][3] = {
    {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};

/* u and v of the baseline from station a to station b (sta_index values),
   metres; a real program would project onto the sky plane. */
static void baseline_uv(int a, int b, double *pU, double *pV) {
  *pU = kStationXyz[b - 1][0] - kStationXyz[a - 1][0];
  *pV = kStationXyz[b - 1][1] - kStationXyz[a - 1][1];
}

/* Visibility amplitude of a resolved star at spatial frequency (u, v) /
   lambda: a smooth fall from 1 that needs no maths library. */
static double model_visibility(double u, double v, float wavelength) {
  const double x2 = (u * u + v * v) * DIAMETER_RAD * DIAMETER_RAD /
                    ((double)wavelength * wavelength);
  return 1.0 / (1.0 + x2);
}

/* The first MJD of the night and the integration time of every row. */
#define MJD0 60017.25
#define INT_TIME 60.0

/* Each data table starts with the same header: the date of the night and
   the names of the array and instrument that its rows refer to. */
#define FILL_DATA_HEADER(pTable, nrows)                     \
  do {                                                      \
    (pTable)->revision = 1;                                 \
    SET_TEXT((pTable)->date_obs, "2023-03-14");             \
    SET_TEXT((pTable)->arrname, "VLTI");                    \
    SET_TEXT((pTable)->insname, "SPECTRO_H8");              \
    (pTable)->numrec = (nrows);                             \
    (pTable)->nwave = NUM_CHANNELS;                         \
  } while (0)

/* ---- OI_VIS2: squared visibilities, one row per baseline ---- */

static oi_vis2 *make_vis2(const oi_wavelength *pWave) {
  oi_vis2 *pVis2 = xmalloc(sizeof *pVis2);
  memset(pVis2, 0, sizeof *pVis2);
  FILL_DATA_HEADER(pVis2, NUM_BASELINES);
  pVis2->record = xmalloc(NUM_BASELINES * sizeof(oi_vis2_record));
  for (int r = 0; r < NUM_BASELINES; ++r) {
    oi_vis2_record *rec = &pVis2->record[r];
    rec->target_id = 1;
    rec->time = 21600.0 + 120.0 * r; /* seconds since 0h UTC */
    rec->mjd = MJD0 + rec->time / 86400.0 - 0.25;
    rec->int_time = INT_TIME;
    rec->sta_index[0] = kBaselines[r][0];
    rec->sta_index[1] = kBaselines[r][1];
    baseline_uv(rec->sta_index[0], rec->sta_index[1], &rec->ucoord,
                &rec->vcoord);
    /* Per-channel arrays: exactly nwave entries each. */
    rec->vis2data = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->vis2err = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->flag = xmalloc(NUM_CHANNELS * sizeof(BOOL));
    for (int j = 0; j < NUM_CHANNELS; ++j) {
      const double v = model_visibility(rec->ucoord, rec->vcoord,
                                        pWave->eff_wave[j]);
      rec->vis2data[j] = v * v;
      rec->vis2err[j] = 0.02;
      rec->flag[j] = 0; /* 0: the value is good; nonzero: flagged bad */
    }
  }
  /* The deliberate fault: a negative error bar on an unflagged channel is
     not valid OIFITS, and check_flagging reports it.  Setting the flag of
     that channel would make the value acceptable again. */
  pVis2->record[3].vis2err[2] = -0.02;
  return pVis2;
}

/* ---- OI_VIS: complex visibilities, one row per baseline ---- */

static oi_vis *make_vis(const oi_wavelength *pWave) {
  oi_vis *pVis = xmalloc(sizeof *pVis);
  memset(pVis, 0, sizeof *pVis);
  FILL_DATA_HEADER(pVis, NUM_BASELINES);
  pVis->record = xmalloc(NUM_BASELINES * sizeof(oi_vis_record));
  for (int r = 0; r < NUM_BASELINES; ++r) {
    oi_vis_record *rec = &pVis->record[r];
    rec->target_id = 1;
    rec->time = 21600.0 + 120.0 * r;
    rec->mjd = MJD0 + rec->time / 86400.0 - 0.25;
    rec->int_time = INT_TIME;
    rec->sta_index[0] = kBaselines[r][0];
    rec->sta_index[1] = kBaselines[r][1];
    baseline_uv(rec->sta_index[0], rec->sta_index[1], &rec->ucoord,
                &rec->vcoord);
    rec->visamp = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->visamperr = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->visphi = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->visphierr = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->flag = xmalloc(NUM_CHANNELS * sizeof(BOOL));
    for (int j = 0; j < NUM_CHANNELS; ++j) {
      rec->visamp[j] = model_visibility(rec->ucoord, rec->vcoord,
                                        pWave->eff_wave[j]);
      rec->visamperr[j] = 0.015;
      rec->visphi[j] = 0.5 * (j - NUM_CHANNELS / 2); /* degrees */
      rec->visphierr[j] = 1.5;
      rec->flag[j] = 0;
    }
  }
  /* The last channel of the longest baseline is flagged as bad, as a
     pipeline would mark a channel hit by a detector defect. */
  pVis->record[2].flag[NUM_CHANNELS - 1] = 1;
  return pVis;
}

/* ---- OI_T3: triple products, one row per triangle ---- */

static oi_t3 *make_t3(const oi_wavelength *pWave) {
  oi_t3 *pT3 = xmalloc(sizeof *pT3);
  memset(pT3, 0, sizeof *pT3);
  FILL_DATA_HEADER(pT3, NUM_TRIANGLES);
  pT3->record = xmalloc(NUM_TRIANGLES * sizeof(oi_t3_record));
  for (int r = 0; r < NUM_TRIANGLES; ++r) {
    oi_t3_record *rec = &pT3->record[r];
    const int a = kTriangles[r][0], b = kTriangles[r][1], c = kTriangles[r][2];
    rec->target_id = 1;
    rec->time = 21600.0 + 120.0 * r;
    rec->mjd = MJD0 + rec->time / 86400.0 - 0.25;
    rec->int_time = INT_TIME;
    rec->sta_index[0] = a;
    rec->sta_index[1] = b;
    rec->sta_index[2] = c;
    /* The triangle a-b-c: first baseline a->b, second b->c; the third
       closes it and is not stored. */
    baseline_uv(a, b, &rec->u1coord, &rec->v1coord);
    baseline_uv(b, c, &rec->u2coord, &rec->v2coord);
    rec->t3amp = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->t3amperr = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->t3phi = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->t3phierr = xmalloc(NUM_CHANNELS * sizeof(DATA));
    rec->flag = xmalloc(NUM_CHANNELS * sizeof(BOOL));
    for (int j = 0; j < NUM_CHANNELS; ++j) {
      const float lambda = pWave->eff_wave[j];
      const double u3 = rec->u1coord + rec->u2coord;
      const double v3 = rec->v1coord + rec->v2coord;
      /* The product of the three amplitudes stays at or below 1, as a
         calibrated triple product should. */
      rec->t3amp[j] = model_visibility(rec->u1coord, rec->v1coord, lambda) *
                      model_visibility(rec->u2coord, rec->v2coord, lambda) *
                      model_visibility(u3, v3, lambda);
      rec->t3amperr[j] = 0.01;
      rec->t3phi[j] = 0.8 - 0.2 * r; /* a centro-symmetric star gives ~0 */
      rec->t3phierr[j] = 1.0;
      rec->flag[j] = 0;
    }
  }
  return pT3;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT.fits\n", argv[0]);
    return 2;
  }

  /* init_oi_fits empties the lists and counts and creates the two name
     indexes; it leaves targets alone, so fill that before anything else
     uses or releases the dataset. */
  oi_fits oi;
  init_oi_fits(&oi);
  fill_targets(&oi.targets);

  /* Each table record goes to the end of its list (GLib's g_list_append)
     and its count goes up with it.  The records are now the dataset's. */
  oi_wavelength *pWave = make_wavelength();
  oi.arrayList = g_list_append(oi.arrayList, make_array());
  ++oi.numArray;
  oi.wavelengthList = g_list_append(oi.wavelengthList, pWave);
  ++oi.numWavelength;
  oi.visList = g_list_append(oi.visList, make_vis(pWave));
  ++oi.numVis;
  oi.vis2List = g_list_append(oi.vis2List, make_vis2(pWave));
  ++oi.numVis2;
  oi.t3List = g_list_append(oi.t3List, make_t3(pWave));
  ++oi.numT3;
  /* The indexes (arrayHash, wavelengthHash) stay empty: only read_oi_fits
     fills them, and writing does not use them. */

  /* The name goes to CFITSIO as it is: the call fails with
     FILE_NOT_CREATED (105) when the file exists, unless the name begins
     with "!", which makes CFITSIO replace it. */
  STATUS status = 0;
  write_oi_fits(argv[1], oi, &status);

  /* One call releases every record and array the dataset owns; the oi_fits
     variable itself is ours. */
  free_oi_fits(&oi);

  if (status != 0) {
    /* The library has already printed CFITSIO's report. */
    fprintf(stderr, "write_example: could not write %s (CFITSIO status %d)\n",
            argv[1], status);
    return 1;
  }
  printf("wrote %s\n", argv[1]);
  return 0;
}
