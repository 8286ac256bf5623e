/*
 * Builds two animated water meshes on a worker thread: a tiled sea and the same wave patch rolled
 * into a tube. run copies the inputs, posts a job and publishes the back mesh, while two meshes
 * take turns as the one being written. job_lock guards the data both threads use, and the worker
 * holds it for a whole job; the stop request has a lock of its own. The derived classes supply the
 * input copy and the surface itself.
 */
#include "zel_mesh_ocean.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/zel_module_engine_info.h"

using namespace zel_mesh_gen;

// ---- worker and hand-over ----

module_mesh_ocean_worker_base::module_mesh_ocean_worker_base()
{
  pthread_mutex_init(&job_lock, nullptr);
  pthread_mutex_init(&stop_lock, nullptr);
  sem_init(&job_semaphore, 0, 0);
}

module_mesh_ocean_worker_base::~module_mesh_ocean_worker_base()
{
  stop_worker();
  delete mesh_a;
  delete mesh_b;
  pthread_mutex_destroy(&job_lock);
  pthread_mutex_destroy(&stop_lock);
  sem_destroy(&job_semaphore);
}

// May be called twice: the derived destructor does the work and the base destructor then returns
// at once. It has to run from the derived one, because the worker calls the virtual job, which is
// gone once just the base is left. A job under way is finished before the join returns.
void module_mesh_ocean_worker_base::stop_worker()
{
  if (!worker_started || worker_stopped) return;
  worker_stopped = true;
  pthread_mutex_lock(&stop_lock);
  stop_request = 1;
  pthread_mutex_unlock(&stop_lock);
  // The worker sleeps on the semaphore between jobs: wake it so that it sees the request.
  sem_post(&job_semaphore);
  const int error = pthread_join(worker, nullptr);
  if (error == EINVAL || error == ESRCH) {
    std::printf("%s: pthread_join failed: %s\n", name(), error == EINVAL ? "EINVAL" : "ESRCH");
    std::fflush(stdout);
  }
}

void module_mesh_ocean_worker_base::make_meshes()
{
  mesh_a = new zel_mesh<float>();
  mesh_b = new zel_mesh<float>();
  back_mesh = mesh_a;
}

void* module_mesh_ocean_worker_base::worker_main(void* arg)
{
  module_mesh_ocean_worker_base* self = static_cast<module_mesh_ocean_worker_base*>(arg);
  for (;;) {
    while (sem_wait(&self->job_semaphore) != 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&self->stop_lock);
    const bool stop = self->stop_request != 0;
    if (stop) self->stop_request = 0;
    pthread_mutex_unlock(&self->stop_lock);
    if (stop) break;
    pthread_mutex_lock(&self->job_lock);
    // An exception leaving the thread function would end the process. Catching it here also lets
    // the lock be released below, without which run would block for good.
    try {
      self->job();
    } catch (const std::bad_alloc&) {
      // The mesh arrays could not grow: the surface stays as far as it got.
    }
    self->finished++;
    pthread_mutex_unlock(&self->job_lock);
  }
  return nullptr;
}

// The first call starts the worker; its inputs are copied before the thread exists and so need no
// lock. A failed pthread_create leaves worker_started false, and the next call tries again. Later
// calls wait for job_lock while a job is under way, and finished holds back publishing until the
// first surface exists.
void module_mesh_ocean_worker_base::run()
{
  loading_done = true;
  if (!back_mesh) return;  // declare_params has not run
  if (!worker_started) {
    copy_job_inputs();
    if (pthread_create(&worker, nullptr, &worker_main, this) != 0) return;
    worker_started = true;
    sem_post(&job_semaphore);
    return;
  }
  if (pthread_mutex_lock(&job_lock) != 0) return;
  if (finished != 0) {
    publish(mesh_out, back_mesh, true);
    // Swapped under the lock, so the next job fills the other mesh and leaves the published one
    // alone.
    back_mesh = back_mesh == mesh_a ? mesh_b : mesh_a;
    copy_job_inputs();
    sem_post(&job_semaphore);
  }
  pthread_mutex_unlock(&job_lock);
}

namespace {

// Appends one vertex of a strip and, from the strip's third vertex on, the face of its last
// three vertices.
struct strip_writer {
  zel_mesh_data<float>* d;
  uint32_t strip_start = 0;

  void begin() { strip_start = (uint32_t)d->vertices.used; }
  void face()
  {
    // Call this after each vertex. In a strip starting at 0 the third vertex gives face (0, 1, 2)
    // and the fourth (1, 2, 3); measuring from strip_start keeps a new strip from joining the end
    // of the last one.
    const uint32_t n = (uint32_t)d->vertices.used;
    if (n - strip_start >= 3) d->faces.push_back(zel_face3{n - 3, n - 2, n - 1});
  }
};

inline float finite_or_zero(float v)
{
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

// ---- the sea ----

void module_mesh_ocean_threaded::module_info(zel_module_info* info)
{
  info->identifier = "mesh;generators;ocean";
  info->description = "";
  info->in_param_spec =
      "time_speed:float,wave_speed:float,wind_speed_x:float,wind_speed_y:float,wind_speed:float,normals_only:enum?no|"
      "yes";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_ocean_threaded::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  make_meshes();
  stop_request = 0;
  loading_done = false;
  time_speed = create_float(in, "time_speed", 1.0f);
  wave_speed = create_float(in, "wave_speed", 1.0f);
  wind_speed = create_float(in, "wind_speed", 1.0f);
  wind_speed_x = create_float(in, "wind_speed_x", 20.0f);
  wind_speed_y = create_float(in, "wind_speed_y", 30.0f);
  normals_only = create<ZEL_PARAM_INT>(in, "normals_only");
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  simulation.calculate_ho();
}

// Hands the worker plain copies, so it does not read parameters while run's thread may change
// them. param_updates is cleared once noted, so the next job does not rebuild the spectrum for the
// same change.
void module_mesh_ocean_threaded::copy_job_inputs()
{
  job_inputs.time_speed = read(time_speed);
  job_inputs.wind_x = read(wind_speed_x);
  job_inputs.wind_y = read(wind_speed_y);
  job_inputs.normals_only = read(normals_only);
  job_inputs.real_time = engine_info ? engine_info->real_vtime : 0.0f;
  job_inputs.params_changed = param_updates != 0;
  if (param_updates != 0) param_updates = 0;
}

void module_mesh_ocean_threaded::job()
{
  const inputs& in = job_inputs;
  if (in.params_changed) {
    // A wind that is not a number counts as none.
    simulation.wind[0] = finite_or_zero(in.wind_x);
    simulation.wind[1] = finite_or_zero(in.wind_y);
    // This draws new random waves, so it is kept to jobs with changed parameters; otherwise the
    // sea would jump from frame to frame.
    simulation.calculate_ho();
  }
  simulation.t = 0.1f * in.real_time * in.time_speed;
  simulation.normals_only = in.normals_only != 0;
  simulation.display();

  zel_mesh_data<float>* d = back_mesh->data;
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_tex_coords.set_used(0);
  d->faces.set_used(0);
  strip_writer w{d};
  const double scale = simulation.height_scale;
  // The nine tiles fit together because row and column 64 repeat row and column 0 shifted by 64. A
  // row of a tile is one strip of 65 * 2 = 130 vertices, which makes 128 faces.
  for (int ox = -64; ox <= 64; ox += 64) {
    for (int r = 0; r < 64; r++) {
      for (int oy = -64; oy <= 64; oy += 64) {
        w.begin();
        for (int c = 0; c <= 64; c++) {
          for (int row = r; row <= r + 1; row++) {
            const double* n = simulation.normals[row][c];
            const double* p = simulation.positions[row][c];
            d->vertex_normals.push_back(zel_vector3<float>((float)n[0], (float)n[1], (float)n[2]));
            d->vertices.push_back(zel_vector3<float>((float)(ox + p[0]), (float)(oy + p[1]), (float)(scale * p[2])));
            w.face();
          }
        }
      }
    }
  }
}

// ---- the tunnel ----

void module_mesh_ocean_tunnel_threaded::module_info(zel_module_info* info)
{
  info->identifier = "mesh;generators;ocean_tunnel";
  info->description = "";
  info->in_param_spec = "time_speed:float";
  info->out_param_spec = "mesh:mesh";
  info->component_class = "mesh";
}

void module_mesh_ocean_tunnel_threaded::declare_params(zel_module_param_list& in, zel_module_param_list& out)
{
  make_meshes();
  stop_request = 0;
  loading_done = false;
  time_speed = create_float(in, "time_speed", 0.2f);
  mesh_out = create<ZEL_PARAM_MESH>(out, "mesh");
  simulation.calculate_ho();
  accumulated_time = 0.0f;
}

void module_mesh_ocean_tunnel_threaded::copy_job_inputs()
{
  job_inputs.time_speed = read(time_speed);
  job_inputs.real_frame_delta = engine_info ? engine_info->real_dtime : 0.0f;
}

void module_mesh_ocean_tunnel_threaded::job()
{
  // Time is summed from frame steps, so a new speed changes the pace from here on without a jump
  // in the waves.
  accumulated_time += job_inputs.time_speed * job_inputs.real_frame_delta;
  simulation.t = accumulated_time;
  simulation.display();

  zel_mesh_data<float>* d = back_mesh->data;
  d->vertices.set_used(0);
  d->vertex_normals.set_used(0);
  d->vertex_tex_coords.set_used(0);
  d->faces.set_used(0);
  strip_writer w{d};
  const double pi = 3.14159265358979323846;
  for (int copy = 0; copy < 3; copy++) {
    for (int r = 0; r < 64; r++) {
      for (int again = 0; again < 3; again++) {
        w.begin();
        for (int c = 0; c <= 64; c += 2) {
          for (int row = r; row <= r + 1; row++) {
            const double* P = simulation.positions[row][c];
            const double* N = simulation.normals[row][c];
            // P[0] runs around the tube: 64 units make a full turn, so 16 gives pi / 2 and row 64
            // meets row 0 again. phi is a quarter turn further.
            const float theta = (float)(P[0] * pi / 32.0);
            const float phi = (float)(theta + pi / 2.0);
            float nx = (float)N[0], ny = (float)N[1];
            const float length = std::sqrt(nx * nx + ny * ny);
            // A level patch has no horizontal normal part to turn around the axis.
            if (length != 0.0f) {
              nx /= length;
              ny /= length;
            }
            const float cp = std::cos(phi), sp = std::sin(phi);
            zel_vector3<float> normal(nx * cp - ny * sp, nx * sp + ny * cp, (float)N[2]);
            d->vertex_normals.push_back(zel_normalized_or_zero(normal));
            // The radius is at least 2, so the tube stays open along its axis; heights of 2 and -2
            // both give 5.
            const float rho = (float)(std::fabs(P[2]) * 1.5 + 2.0);
            d->vertices.push_back(zel_vector3<float>(rho * std::cos(theta), rho * std::sin(theta), (float)(2.0 * P[1])));
            d->vertex_tex_coords.push_back(
                zel_tex_coord2f{(float)(2.0 * std::fabs(P[0] - 32.0)), (float)(2.0 * std::fabs(P[1] - 32.0))});
            w.face();
          }
        }
      }
    }
  }
}
